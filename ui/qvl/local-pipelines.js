// The reviews and channel analysis screen. The page's view switch (ws/app.js) builds it from
// ui/qvl/reviews/; window.VTPipelines is its way to the reviews routes:
//   VTPipelines.state()          the reviews state (pipelines, runs, status, key, answers, channel)
//   VTPipelines.save(changes)    changes of the default pipeline: trade, states, schedule, cap_month
//   VTPipelines.run(fresh)       starts the default pipeline; fresh asks Google for every state
//   VTPipelines.setKey(key)      stores the Google key; "" removes it
// A refused call rejects with an Error whose message is the sentence to show.
(function () {
  "use strict";
  if (!document.querySelector("link[data-reviews-css]")) {
    var css = document.createElement("link");
    css.rel = "stylesheet";
    css.href = "/qvl/reviews/reviews.css";
    css.setAttribute("data-reviews-css", "");
    document.head.appendChild(css);
  }

  var UNREACHABLE = "Veltrada isn't answering. Is the program still running?";
  var OUT_OF_DATE = "This page is out of date. Reload it (Ctrl+R) and try again.";

  function token() {
    return (window.VT_LOCAL && window.VT_LOCAL.token) || "";
  }

  // The reviews routes answer a refusal with its sentence in `error`.
  function call(method, path, body) {
    var init = { method: method, cache: "no-store" };
    if (method === "POST") {
      init.headers = { "Content-Type": "application/json", "X-VT-Token": token() };
      init.body = JSON.stringify(body || {});
    }
    return fetch(path, init).catch(function () { throw new Error(UNREACHABLE); }).then(function (response) {
      return response.json().catch(function () { return null; }).then(function (answer) {
        if (response.ok && answer) return answer;
        var sentence = answer && typeof answer.error === "string" ? answer.error : "Something went wrong in Veltrada. Try again.";
        if (sentence === "bad_token") sentence = OUT_OF_DATE;
        if (sentence === "failed") sentence = "Something went wrong in Veltrada. Try again.";
        var error = new Error(sentence);
        error.status = response.status;
        throw error;
      });
    });
  }

  window.VTPipelines = {
    state: function () { return call("GET", "/qvl/local/pipelines"); },
    save: function (changes) { return call("POST", "/qvl/local/pipelines/save", changes); },
    run: function (fresh) { return call("POST", "/qvl/local/pipelines/run", { id: "local-business-reviews", fresh: !!fresh }); },
    setKey: function (key) { return call("POST", "/qvl/local/google-key", { key: key }); }
  };
})();
