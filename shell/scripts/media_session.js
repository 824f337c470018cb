// Follows what the page tells its media session (the actions it handles, its metadata, its
// position) and the media elements it plays, and reports the state whenever it changes: there
// is no timer. It runs in the page's own world, where the page's media session and elements
// live, and reports as a DOM event on the document, which the program's world passes on. A
// request from the desktop's media controls comes back through __sonaltoMedia.act.
(function () {
  "use strict";
  if (window.self !== window.top) return;
  if (window.__sonaltoMedia) return;

  var REPORT_EVENT = "sonalto-media-state";
  var MEDIA_EVENTS = ["play", "playing", "pause", "seeked", "ratechange", "durationchange",
                      "ended", "loadedmetadata", "emptied"];

  // Taken before the page's scripts run, so a page that replaces them changes nothing here.
  var stringify = JSON.stringify;
  var queueMicrotask = window.queueMicrotask.bind(window);
  var dispatch = EventTarget.prototype.dispatchEvent;
  var CustomEventType = window.CustomEvent;
  var now = performance.now.bind(performance);

  var handlers = Object.create(null);
  var position = null;
  var last = null;
  var session = navigator.mediaSession;
  var followed = new WeakSet();
  var pending = false;
  var lastReport = "";

  // Changes made in one go (a new track: its source, its metadata, play) make one report.
  function changed() {
    if (pending) return;
    pending = true;
    queueMicrotask(function () {
      pending = false;
      var report = stringify(state());
      if (report === lastReport) return;
      lastReport = report;
      dispatch.call(document, new CustomEventType(REPORT_EVENT, { detail: report }));
    });
  }

  function wrapSetter(proto, name) {
    var descriptor = proto && Object.getOwnPropertyDescriptor(proto, name);
    if (!descriptor || !descriptor.set) return;
    var set = descriptor.set;
    descriptor.set = function (value) {
      set.call(this, value);
      changed();
    };
    Object.defineProperty(proto, name, descriptor);
  }

  if (session && window.MediaSession) {
    var proto = window.MediaSession.prototype;
    var setActionHandler = proto.setActionHandler;
    proto.setActionHandler = function (action, handler) {
      var result = setActionHandler.apply(this, arguments);
      if (typeof handler === "function") handlers[action] = handler;
      else delete handlers[action];
      changed();
      return result;
    };
    var setPositionState = proto.setPositionState;
    if (setPositionState) {
      proto.setPositionState = function (state) {
        var result = setPositionState.apply(this, arguments);
        position = state && isFinite(state.duration)
          ? { duration: state.duration, position: state.position || 0,
              rate: state.playbackRate || 1, at: now() }
          : null;
        changed();
        return result;
      };
    }
    wrapSetter(proto, "metadata");
    wrapSetter(proto, "playbackState");
    if (window.MediaMetadata) {
      ["title", "artist", "album", "artwork"].forEach(function (name) {
        wrapSetter(window.MediaMetadata.prototype, name);
      });
    }
  }

  function follow(element) {
    if (followed.has(element)) return;
    followed.add(element);
    for (var i = 0; i < MEDIA_EVENTS.length; i++) element.addEventListener(MEDIA_EVENTS[i], onMediaEvent);
  }

  function onMediaEvent(event) {
    if (!(event.target instanceof HTMLMediaElement)) return;
    if (event.type === "play" || event.type === "playing") last = event.target;
    changed();
  }

  // Elements made with new Audio() are never in the document: they are followed from their
  // first play(). Those in the document are heard at the document, in the capture phase.
  var play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    last = this;
    follow(this);
    return play.apply(this, arguments);
  };
  for (var i = 0; i < MEDIA_EVENTS.length; i++) document.addEventListener(MEDIA_EVENTS[i], onMediaEvent, true);

  function media() {
    if (last && (!last.paused || last.isConnected)) return last;
    var all = document.querySelectorAll("audio, video");
    for (var i = 0; i < all.length; i++) if (!all[i].paused) return all[i];
    return last || null;
  }

  function finite(value) {
    return typeof value === "number" && isFinite(value) ? value : null;
  }

  function text(value) {
    return value === undefined || value === null ? "" : String(value);
  }

  function state() {
    var m = media();
    var meta = session && session.metadata;
    return {
      media: !!m,
      paused: m ? m.paused : true,
      ended: m ? m.ended : false,
      currentTime: m ? finite(m.currentTime) : null,
      duration: m ? finite(m.duration) : null,
      rate: m ? finite(m.playbackRate) : null,
      playbackState: session ? session.playbackState : "none",
      title: document.title,
      metadata: meta ? {
        title: text(meta.title), artist: text(meta.artist), album: text(meta.album),
        artwork: Array.prototype.map.call(meta.artwork || [], function (a) {
          return { src: text(a.src), sizes: text(a.sizes) };
        })
      } : null,
      actions: Object.keys(handlers),
      position: position ? { duration: position.duration, position: position.position,
                             rate: position.rate, age: (now() - position.at) / 1000 } : null
    };
  }

  Object.defineProperty(window, "__sonaltoMedia", { value: {
    act: function (action, seconds) {
      var handler = handlers[action];
      if (handler) {
        var details = { action: action };
        if (action === "seekto") details.seekTime = seconds;
        handler(details);
        return true;
      }
      var m = media();
      if (!m) return false;
      if (action === "play") m.play().catch(function () {});
      else if (action === "pause" || action === "stop") m.pause();
      else if (action === "seekto") m.currentTime = seconds;
      else return false;
      return true;
    }
  } });
})();
