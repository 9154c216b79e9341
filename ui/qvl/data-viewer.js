// The document viewer. Its module (ws/viewer.js) loads on first use, or sooner while the page
// is idle; window.VTViewer is the way in for every part of the page:
//   VTViewer.show(doc, where, {tab})  doc: a document record or {document_id, name}
//   VTViewer.close(), VTViewer.newNote(), VTViewer.editNote(doc), VTViewer.load() → the module
(function () {
  "use strict";
  var loading = null;
  function load() {
    if (!loading) {
      loading = import("/qvl/ws/viewer.js");
      loading.catch(function () { loading = null; });
    }
    return loading;
  }
  function call(name, args) {
    return load().then(function (viewer) { return viewer[name].apply(null, args); });
  }
  window.VTViewer = {
    load: load,
    show: function () { return call("show", arguments); },
    close: function () { return call("close", arguments); },
    newNote: function () { return call("newNote", arguments); },
    editNote: function () { return call("editNote", arguments); }
  };
  (window.requestIdleCallback || setTimeout)(load);
})();
