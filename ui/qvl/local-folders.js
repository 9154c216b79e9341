// Linked folders: shows which of the user's own folders the workspace lists.
(function () {
  "use strict";
  window.VTFolders = {
    showLinked: function (where) {
      return fetch("/qvl/local/folders", { cache: "no-store" })
          .then(function (r) { return r.json(); })
          .then(function (answer) {
            var folders = (answer && answer.folders) || [];
            where.textContent = folders.length
                ? "Linked: " + folders.map(function (f) { return f.label || f.path; }).join(", ")
                : "";
          })
          .catch(function () { where.textContent = ""; });
    }
  };
})();
