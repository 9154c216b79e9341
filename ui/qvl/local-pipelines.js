// The reviews and channel analysis screen: reads their state for the page.
(function () {
  "use strict";
  window.VTPipelines = {
    state: function () {
      return fetch("/qvl/local/pipelines", { cache: "no-store" }).then(function (r) { return r.json(); });
    }
  };
})();
