// The data-prep screen: talks to the data-prep routes, sending the write token where needed.
(function () {
  "use strict";
  function token() { return (window.VT_LOCAL && window.VT_LOCAL.token) || ""; }
  window.VTDataprep = {
    get: function (path) {
      return fetch("/qvl/local/dataprep/" + path, { cache: "no-store" }).then(function (r) { return r.json(); });
    },
    post: function (path, body) {
      return fetch("/qvl/local/dataprep/" + path, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-VT-Token": token() },
        body: JSON.stringify(body || {})
      }).then(function (r) { return r.json(); });
    }
  };
})();
