// Keeps what the page tells its media session (the actions it handles, its position) and which
// element it played last, so the desktop's media controls can read them back and ask the page
// for an action. Nothing here reaches the program: the program reads and calls it.
(function () {
  "use strict";
  if (window.self !== window.top) return;
  if (window.__sonaltoMedia) return;

  var handlers = Object.create(null);
  var position = null;
  var last = null;
  var session = navigator.mediaSession;

  if (session && window.MediaSession) {
    var proto = window.MediaSession.prototype;
    var setActionHandler = proto.setActionHandler;
    proto.setActionHandler = function (action, handler) {
      var result = setActionHandler.apply(this, arguments);
      if (typeof handler === "function") handlers[action] = handler;
      else delete handlers[action];
      return result;
    };
    var setPositionState = proto.setPositionState;
    if (setPositionState) {
      proto.setPositionState = function (state) {
        var result = setPositionState.apply(this, arguments);
        position = state && isFinite(state.duration)
          ? { duration: state.duration, position: state.position || 0,
              rate: state.playbackRate || 1, at: Date.now() }
          : null;
        return result;
      };
    }
  }

  // Elements made with new Audio() are never in the document: remember the one last played.
  var play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    last = this;
    return play.apply(this, arguments);
  };
  document.addEventListener("play", function (event) {
    if (event.target instanceof HTMLMediaElement) last = event.target;
  }, true);

  function media() {
    if (last && (!last.paused || last.isConnected)) return last;
    var all = document.querySelectorAll("audio, video");
    for (var i = 0; i < all.length; i++) if (!all[i].paused) return all[i];
    return last || null;
  }

  function finite(value) {
    return typeof value === "number" && isFinite(value) ? value : null;
  }

  Object.defineProperty(window, "__sonaltoMedia", { value: {
    state: function () {
      var m = media();
      var meta = session && session.metadata;
      return {
        media: !!m,
        paused: m ? m.paused : true,
        ended: m ? m.ended : false,
        currentTime: m ? finite(m.currentTime) : null,
        duration: m ? finite(m.duration) : null,
        playbackState: session ? session.playbackState : "none",
        title: document.title,
        metadata: meta ? {
          title: meta.title || "", artist: meta.artist || "", album: meta.album || "",
          artwork: Array.prototype.map.call(meta.artwork || [], function (a) {
            return { src: String(a.src || ""), sizes: String(a.sizes || "") };
          })
        } : null,
        actions: Object.keys(handlers),
        position: position ? { duration: position.duration, position: position.position,
                               rate: position.rate, age: (Date.now() - position.at) / 1000 } : null
      };
    },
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
