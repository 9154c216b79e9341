// The Ask panel: pick documents, ask a question, and watch the cited answer stream in from
// /qvl/warehouse/ask/stream. Citations like [doc:NAME] link to the document's viewer.
(function () {
  "use strict";
  var MAX_DOCS = 10;
  var CITATION = /\[doc:([^\]]+)\]/g;

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function idFromLink(link) {
    var m = /\/qvl\/warehouse\/documents\/([^/]+)\/raw$/.exec(link || "");
    return m ? decodeURIComponent(m[1]) : "";
  }

  function openInViewer(name, link, event) {
    var viewer = document.getElementById("viewer");
    if (!window.VTViewer || !viewer) return;
    event.preventDefault();
    window.VTViewer.show({ document_id: idFromLink(link), name: name }, viewer);
  }

  function citationLink(name, link) {
    var a = el("a", "ask-cite", name);
    a.href = link;
    a.target = "_blank";
    a.rel = "noopener";
    a.addEventListener("click", function (e) { openInViewer(name, link, e); });
    return a;
  }

  // The answer text with every citation of a known source turned into a link.
  function renderAnswer(where, text, links) {
    where.textContent = "";
    var last = 0;
    text.replace(CITATION, function (whole, name, at) {
      if (!Object.prototype.hasOwnProperty.call(links, name)) return whole;
      where.appendChild(document.createTextNode(text.slice(last, at) + "["));
      where.appendChild(citationLink(name, links[name]));
      where.appendChild(document.createTextNode("]"));
      last = at + whole.length;
      return whole;
    });
    where.appendChild(document.createTextNode(text.slice(last)));
  }

  function mount(where) {
    where.textContent = "";
    where.appendChild(el("h2", "", "Ask your files"));
    var form = el("form", "ask-form");
    var question = el("input");
    question.type = "text";
    question.name = "question";
    question.placeholder = "Ask a question about your documents";
    question.maxLength = 4000;
    var button = el("button", "", "Ask");
    button.type = "submit";
    form.appendChild(question);
    form.appendChild(button);
    where.appendChild(form);

    var picker = el("details", "ask-docs");
    var summary = el("summary", "", "Documents to ask about (none chosen: all text documents)");
    picker.appendChild(summary);
    var list = el("div", "ask-doc-list");
    picker.appendChild(list);
    where.appendChild(picker);

    var stage = el("p", "note ask-stage");
    var answer = el("div", "ask-answer");
    var sources = el("ul", "ask-sources");
    var notes = el("ul", "note ask-notes");
    [stage, answer, sources, notes].forEach(function (e) { where.appendChild(e); });

    function chosen() {
      return Array.prototype.map.call(list.querySelectorAll("input:checked"), function (c) {
        return c.value;
      });
    }

    function limitChoice() {
      var full = chosen().length >= MAX_DOCS;
      list.querySelectorAll("input").forEach(function (c) { c.disabled = full && !c.checked; });
      var n = chosen().length;
      summary.textContent = n
          ? "Documents to ask about: " + n + " chosen (at most " + MAX_DOCS + ")"
          : "Documents to ask about (none chosen: all text documents)";
    }

    function loadDocuments() {
      return fetch("/qvl/warehouse/documents", { cache: "no-store" })
          .then(function (r) { return r.json(); })
          .then(function (a) {
            var keep = chosen();
            list.textContent = "";
            ((a && a.documents) || []).forEach(function (d) {
              var label = el("label", "ask-doc");
              var box = el("input");
              box.type = "checkbox";
              box.value = d.document_id;
              box.checked = keep.indexOf(d.document_id) >= 0;
              box.addEventListener("change", limitChoice);
              label.appendChild(box);
              label.appendChild(document.createTextNode(" " + d.name));
              list.appendChild(label);
            });
            limitChoice();
          })
          .catch(function () {});
    }

    var stream = null;
    function finish() {
      if (stream) stream.close();  // an EventSource would otherwise ask again on its own
      stream = null;
      button.disabled = false;
    }

    function showResult(record) {
      var links = record.source_links || {};
      stage.textContent = record.error ? (record.message || "") : "";
      if (record.error && record.error !== "ask_failed") answer.textContent = "";
      if (!record.error) renderAnswer(answer, record.answer || "", links);
      sources.textContent = "";
      var seen = {};
      (record.sources || []).forEach(function (name) {
        if (seen[name]) return;
        seen[name] = true;
        var item = el("li");
        item.appendChild(links[name] ? citationLink(name, links[name]) : el("span", "", name));
        sources.appendChild(item);
      });
      notes.textContent = "";
      (record.notes || []).forEach(function (n) { notes.appendChild(el("li", "", n)); });
    }

    form.addEventListener("submit", function (e) {
      e.preventDefault();
      if (stream) return;
      var q = question.value.trim();
      answer.textContent = "";
      sources.textContent = "";
      notes.textContent = "";
      stage.textContent = "";
      var url = "/qvl/warehouse/ask/stream?question=" + encodeURIComponent(q) +
          "&docs=" + chosen().map(encodeURIComponent).join(",");
      var text = "";
      button.disabled = true;
      stream = new EventSource(url);
      stream.addEventListener("stage", function (m) { stage.textContent = JSON.parse(m.data).label; });
      stream.addEventListener("answer_start", function () { text = ""; answer.textContent = ""; });
      stream.addEventListener("answer_token", function (m) {
        text += JSON.parse(m.data).text;
        answer.textContent = text;
      });
      stream.addEventListener("result", function (m) { showResult(JSON.parse(m.data)); });
      stream.addEventListener("done", finish);
      stream.addEventListener("error", function () {
        if (stream && !answer.textContent && !stage.textContent)
          stage.textContent = "The answer stopped. Try again.";
        finish();
      });
    });

    picker.addEventListener("toggle", function () { if (picker.open) loadDocuments(); });
    loadDocuments();
  }

  window.VTAsk = { mount: mount };
  document.addEventListener("DOMContentLoaded", function () {
    var where = document.getElementById("ask");
    if (where) mount(where);
  });
})();
