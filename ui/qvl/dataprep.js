// The Prep data screen's stylesheet, added to the page early so that the screen (built by the
// page's view switch in ws/app.js from ui/qvl/prep/) is drawn styled from its first frame.
(function () {
  "use strict";
  if (document.querySelector("link[data-prep-css]")) return;
  var css = document.createElement("link");
  css.rel = "stylesheet";
  css.href = "/qvl/prep/prep.css";
  css.setAttribute("data-prep-css", "");
  document.head.appendChild(css);
})();
