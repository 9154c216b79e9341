// The cloud backup panel and the publishing controls of a folder: what is backed up, the last
// pass and any reported problem, "Back up now", and a folder published as a page.
(function () {
  "use strict";
  function el(tag, attrs, text) {
    var node = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) { node.setAttribute(k, attrs[k]); });
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function call(method, route, body) {
    return fetch(route, {
      method: method,
      cache: "no-store",
      headers: { "X-VT-Token": (window.VT_LOCAL && window.VT_LOCAL.token) || "", "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    }).then(function (r) {
      return r.json().catch(function () { return {}; }).then(function (j) { return { status: r.status, body: j }; });
    });
  }

  function lastText(last) {
    if (!last) return "No backup has finished yet.";
    return "Last backup: " + new Date(last * 1000).toLocaleString();
  }

  function drawPaths(list, paths) {
    list.textContent = "";
    if (!paths.length) { list.appendChild(el("li", { "class": "muted" }, "Nothing is backed up yet.")); return; }
    paths.forEach(function (p) {
      var item = el("li", { "class": "backup-entry" });
      item.appendChild(el("span", { "class": "backup-path" }, p === "" ? "Everything in My Veltrada" : p));
      if (p === "" || p.slice(-1) === "/") {
        var stop = el("button", { type: "button", "class": "backup-stop" }, "Stop backing up");
        stop.addEventListener("click", function () { choose([p], true); });
        item.appendChild(stop);
      }
      list.appendChild(item);
    });
  }

  function refresh() {
    return Promise.all([call("GET", "/qvl/warehouse/cloud-backup"), call("GET", "/qvl/local/backup/paths")]).then(function (r) {
      var info = r[0].body, paths = r[1].body;
      var panel = document.getElementById("backup_panel");
      panel.querySelector(".backup-signed-out").hidden = !!info.eligible;
      panel.querySelector(".backup-body").hidden = !info.eligible;
      panel.querySelector(".backup-last").textContent = lastText(info.last);
      var problem = panel.querySelector(".backup-problem");
      problem.textContent = info.status === "stopped" ? info.message
          : info.status === "offline" ? "The last backup could not reach Veltrada; it will try again." : "";
      problem.hidden = !problem.textContent;
      drawPaths(panel.querySelector(".backup-paths"), paths.paths || []);
    });
  }

  function say(text) {
    document.querySelector("#backup_panel .backup-said").textContent = text;
  }

  function choose(folders, remove) {
    return call("POST", "/qvl/local/backup/select", { folders: folders, remove: !!remove }).then(function (r) {
      if (r.status !== 200) say(r.body.message || "That could not be changed.");
      else if (!r.body.changed) say(remove ? "Still backed up: a folder above it is backed up." : "Already backed up.");
      else say(remove ? "No longer backed up." : "Backing up " + r.body.count + " file(s).");
      return refresh();
    });
  }

  function folderValue() { return document.getElementById("publish_folder").value; }

  function showPage(answer) {
    var link = document.querySelector("#backup_panel .publish-link");
    var page = answer && answer.page;
    var address = (answer && answer.link) || (page && page.link) || "";
    link.textContent = address;
    link.href = address || "#";
    link.hidden = !address;
    document.querySelector("#backup_panel .publish-remove").hidden = !(page && page.slug);
    document.querySelector("#backup_panel .publish-remove").dataset.slug = page && page.slug ? page.slug : "";
  }

  function publish() {
    var emails = document.getElementById("publish_emails").value.split(",").map(function (s) { return s.trim(); }).filter(Boolean);
    say("Publishing…");
    return call("POST", "/qvl/mypages/publish-folder", {
      folder: folderValue(),
      name: document.getElementById("publish_name").value || null,
      visibility: document.getElementById("publish_visibility").value,
      allowed_emails: emails,
    }).then(function (r) {
      if (r.status !== 200) { say(r.body.message || "Publishing failed."); return; }
      say("Published.");
      showPage(r.body);
      return refresh();
    });
  }

  function lookUp() {
    return call("GET", "/qvl/mypages/for-folder?folder=" + encodeURIComponent(folderValue())).then(function (r) {
      showPage(r.status === 200 ? r.body : null);
    });
  }

  function removePage() {
    var slug = document.querySelector("#backup_panel .publish-remove").dataset.slug;
    if (!slug) return;
    return call("DELETE", "/qvl/mypages/" + encodeURIComponent(slug)).then(function (r) {
      say(r.status === 200 ? "The page is removed." : (r.body.message || "The page could not be removed."));
      if (r.status === 200) showPage(null);
    });
  }

  function build() {
    var panel = el("section", { id: "backup_panel", "class": "backup-panel", "aria-label": "Cloud backup", hidden: "" });
    panel.innerHTML =
      '<h2>Cloud backup</h2>' +
      '<p class="backup-signed-out muted">Sign in to Veltrada to back up your files to the cloud.</p>' +
      '<div class="backup-body" hidden>' +
      '<p class="backup-last"></p>' +
      '<p class="backup-problem" role="alert" hidden></p>' +
      '<ul class="backup-paths"></ul>' +
      '<div class="backup-row"><button type="button" class="backup-now">Back up now</button></div>' +
      '<h3>A folder</h3>' +
      '<label>Folder in My Veltrada <input id="publish_folder" placeholder="Reports"></label>' +
      '<div class="backup-row"><button type="button" class="backup-folder">Back up this folder</button>' +
      '<button type="button" class="backup-folder-stop">Stop backing it up</button></div>' +
      '<label>Page name <input id="publish_name"></label>' +
      '<label>Who may see it <select id="publish_visibility"><option value="private">Only me</option>' +
      '<option value="invited">People I invite</option><option value="public">Anyone with the link</option></select></label>' +
      '<label>Invited e-mail addresses <input id="publish_emails" placeholder="ann@example.com, bob@example.com"></label>' +
      '<div class="backup-row"><button type="button" class="publish-go">Publish as a page</button>' +
      '<button type="button" class="publish-remove" hidden>Remove the page</button></div>' +
      '<a class="publish-link" target="_blank" rel="noopener" hidden></a>' +
      '</div>' +
      '<p class="backup-said" aria-live="polite"></p>';
    document.body.appendChild(panel);
    panel.querySelector(".backup-now").addEventListener("click", function () {
      call("POST", "/qvl/warehouse/cloud-backup", { enabled: true }).then(function () { say("A backup is starting."); return refresh(); });
    });
    panel.querySelector(".backup-folder").addEventListener("click", function () { choose([folderValue()], false); });
    panel.querySelector(".backup-folder-stop").addEventListener("click", function () { choose([folderValue()], true); });
    panel.querySelector(".publish-go").addEventListener("click", publish);
    panel.querySelector(".publish-remove").addEventListener("click", removePage);
    document.getElementById("publish_folder").addEventListener("change", lookUp);

    var open = el("button", { type: "button", id: "backup_button", title: "Cloud backup and pages" }, "Cloud backup");
    open.addEventListener("click", function () {
      panel.hidden = !panel.hidden;
      if (!panel.hidden) refresh();
    });
    document.querySelector(".top-actions").prepend(open);
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", build);
  else build();
})();
