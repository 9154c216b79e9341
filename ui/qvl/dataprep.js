// The Prep data screen's entry. The page's own view switch (ws/app.js) knows only its built-in
// views, so this script shows the #prep view itself, once that switch has run, and loads the
// screen's modules (ui/qvl/prep/) the first time the view is opened.
(function () {
  "use strict";
  var SECTION = "view_prep";
  var built = null;

  function onPrep() { return location.hash.replace(/^#/, "").split("/")[0] === "prep"; }

  function apply() {
    var section = document.getElementById(SECTION);
    if (!section) return;
    var on = onPrep();
    document.body.classList.toggle("prep-on", on);
    section.hidden = !on;
    var link = document.querySelector("[data-view-link='prep']");
    if (link) {
      link.classList.toggle("on", on);
      if (on) link.setAttribute("aria-current", "page"); else link.removeAttribute("aria-current");
    }
    if (!on) return;
    for (var other of document.querySelectorAll("main.views > section")) {
      if (other !== section) other.hidden = true;
    }
    if (!built) {
      if (!document.querySelector("link[data-prep-css]")) {
        var css = document.createElement("link");
        css.rel = "stylesheet";
        css.href = "/qvl/prep/prep.css";
        css.setAttribute("data-prep-css", "");
        document.head.appendChild(css);
      }
      built = import("/qvl/prep/prep_view.js").then(function (m) { return new m.PrepView(section); });
      built.catch(function (e) { console.error(e); section.textContent = "The Prep data screen couldn't load. Reload the page (Ctrl+R)."; });
    }
  }

  // After the page's own switch has hidden and shown its sections for this address.
  function later() { setTimeout(apply, 0); }
  window.addEventListener("hashchange", later);
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", later);
  else later();
})();
