// The Add pop-up and the linked folders. Its module (ws/add_popup.js) loads on first use;
// window.VTFolders is the way in:
//   VTFolders.openAdd()          the pop-up: browse, find by name, link, copy, upload, samples
//   VTFolders.uploadFiles(files) upload into My Veltrada with progress
//   VTFolders.addSamples()       copy the sample files into My Veltrada
//   VTFolders.load()             the module itself
(function () {
  "use strict";
  var loading = null;
  function load() {
    if (!loading) {
      loading = import("/qvl/ws/add_popup.js");
      loading.catch(function () { loading = null; });
    }
    return loading;
  }
  function call(name, args) {
    return load().then(function (popup) { return popup[name].apply(null, args); });
  }
  window.VTFolders = {
    load: load,
    openAdd: function () { return call("openAdd", arguments); },
    uploadFiles: function () { return call("uploadFiles", arguments); },
    chooseUpload: function () { return call("chooseUpload", arguments); },
    addSamples: function () { return call("addSamples", arguments); }
  };
})();
