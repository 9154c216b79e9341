// The document viewer: shows a document's preview as text or as a table.
(function () {
  "use strict";

  function table(rows) {
    var t = document.createElement("table");
    rows.forEach(function (row, i) {
      var tr = document.createElement("tr");
      row.forEach(function (value) {
        var c = document.createElement(i === 0 ? "th" : "td");
        c.textContent = value;
        tr.appendChild(c);
      });
      t.appendChild(tr);
    });
    return t;
  }

  function note(text) {
    var p = document.createElement("p");
    p.className = "note";
    p.textContent = text;
    return p;
  }

  function show(doc, where, tab) {
    var id = encodeURIComponent(doc.document_id);
    var query = tab ? "?tab=" + tab : "";
    where.textContent = "";
    where.appendChild(note("Loading " + doc.name + "…"));
    return fetch("/qvl/warehouse/documents/" + id + "/preview" + query, { cache: "no-store" })
        .then(function (r) { return r.json(); })
        .then(function (p) {
          where.textContent = "";
          var title = document.createElement("h2");
          title.textContent = doc.name;
          where.appendChild(title);
          if (p.error) { where.appendChild(note(p.message || "This file couldn't be read.")); return; }
          if (p.tabs) {
            var bar = document.createElement("p");
            p.tabs.forEach(function (name, i) {
              var b = document.createElement("button");
              b.textContent = name;
              b.disabled = i === p.tab;
              b.addEventListener("click", function () { show(doc, where, i); });
              bar.appendChild(b);
            });
            where.appendChild(bar);
          }
          if (p.rows) {
            where.appendChild(table(p.rows));
            if (p.rows_truncated) where.appendChild(note("Showing the first rows of " + p.row_count + "."));
          } else if (p.text) {
            var pre = document.createElement("pre");
            pre.textContent = p.text;
            where.appendChild(pre);
            if (p.truncated) where.appendChild(note("The text was cut."));
          }
          var open = document.createElement("a");
          open.href = "/qvl/warehouse/documents/" + id + "/raw";
          open.target = "_blank";
          open.rel = "noopener";
          open.textContent = "Open the file";
          where.appendChild(open);
        })
        .catch(function () {
          where.textContent = "";
          where.appendChild(note("This file couldn't be read."));
        });
  }

  window.VTViewer = { show: show };
})();
