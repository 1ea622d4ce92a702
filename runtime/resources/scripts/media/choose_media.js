// Describes the media the user picked. The runtime fills in the file service's result: the
// choice ({"type", "tempFiles": [{"tempFilePath", "realFilePath", "size", "fileType"}]}) or
// a failure object. Each video is read with a <video> element for its duration and size, and
// its first frame, drawn on a canvas, gives the thumbnail (a PNG data URL). The description is
// reported as "getDataByJavascript" {"type": "getVideoInfo", "result": ...}.
(function (choice) {
  'use strict';
  var kVideoWaitMs = 10000;

  function report(type, result) {
    var params = {type: type, result: result};
    window.VelTorExecuteCommandAsync({request: JSON.stringify({type: 'invoke', command: 'postMessage',
      C: 'getDataByJavascript', paramsString: JSON.stringify(params), callbackId: 0})});
  }

  function isVideo(file) {
    var path = String(file.tempFilePath || file.realFilePath || '');
    return file.fileType === 'video' || /\.(webm|mp4|m4v|mov|mkv|ogv|ogg)$/i.test(path);
  }

  function thumbnail(video) {
    try {
      var canvas = document.createElement('canvas');
      canvas.width = video.videoWidth;
      canvas.height = video.videoHeight;
      canvas.getContext('2d').drawImage(video, 0, 0);
      return canvas.toDataURL('image/png');
    } catch (e) {
      return '';  // a frame the page may not read leaves the file without a thumbnail
    }
  }

  // Resolves with the file described; a video that does not load in time keeps zeros.
  function describe(file) {
    if (!file || typeof file !== 'object' || !isVideo(file)) return Promise.resolve(file);
    return new Promise(function (resolve) {
      var video = document.createElement('video');
      var info = {duration: 0, width: 0, height: 0, thumb: ''};
      var done = false;
      function finish() {
        if (done) return;
        done = true;
        clearTimeout(timer);
        video.removeAttribute('src');
        video.load();
        var described = Object.assign({}, file, {duration: info.duration, width: info.width, height: info.height});
        if (info.thumb) described.thumb = info.thumb;
        resolve(described);
      }
      var timer = setTimeout(finish, kVideoWaitMs);
      video.crossOrigin = 'anonymous';
      video.muted = true;
      video.preload = 'auto';
      // The first frame gives the thumbnail; no seek, which files without an index refuse.
      video.addEventListener('loadeddata', function () {
        info.duration = isFinite(video.duration) ? video.duration : 0;
        info.width = video.videoWidth;
        info.height = video.videoHeight;
        info.thumb = thumbnail(video);
        finish();
      });
      video.addEventListener('error', finish);
      video.src = String(file.tempFilePath || '');
    });
  }

  if (!choice || typeof choice !== 'object' || !Array.isArray(choice.tempFiles)) {
    report('getVideoInfo', choice && typeof choice === 'object' ? choice : {});
    return;
  }
  Promise.all(choice.tempFiles.map(describe)).then(function (files) {
    report('getVideoInfo', Object.assign({}, choice, {tempFiles: files}));
  });
})(%1);
