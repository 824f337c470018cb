// The program's end of the private channel, in the program's own script world (top frame only).
// Our scripts in this world post through __sonaltoPost; the page's world cannot see it. The media
// script in the page's world reports the media state as a DOM event on the document, which only
// the top frame's own scripts can dispatch; it is passed on here as a media message, as is the
// key-system script's word that the page asked for protected media the engine cannot play.
(function () {
  "use strict";
  if (window.self !== window.top) return;
  if (window.__sonaltoPost) return;

  var MEDIA_EVENT = "sonalto-media-state";
  var KEY_SYSTEM_EVENT = "sonalto-key-system-request";
  // Far above any real state: the strings in it are bounded again on the other side.
  var MAX_MEDIA_REPORT = 256 * 1024;

  // The engine's transport, set up before this script by the program's own prelude and taken once,
  // now: later, a page's frames named after it could stand in for it.
  var transport = window.__sonaltoTransport || null;

  function postText(text) {
    if (!transport) return;
    try {
      transport.postMessage(text);
    } catch (e) {
      // The page is going away; nothing is waiting for the message.
    }
  }

  function post(message) {
    postText(JSON.stringify(message));
  }

  Object.defineProperty(window, "__sonaltoPost", { value: post });

  // A mail link the user clicked, plainly, in this top frame: the one kind of mail link the
  // program hands to the mail program. A frame's clicks never reach this document.
  window.addEventListener("click", function (event) {
    if (!event.isTrusted || event.button !== 0 || event.ctrlKey || event.shiftKey ||
        event.altKey || event.metaKey) return;
    var link = event.target && event.target.closest ? event.target.closest("a[href]") : null;
    if (link && link.protocol === "mailto:") post({ type: "mailto", href: link.href });
  }, true);

  // On the window, which outlives a document that replaces the first one.
  // The report goes on as the page wrote it, read only by the program: a report that is not one
  // object, or that names a type of its own after it, is refused there.
  window.addEventListener(MEDIA_EVENT, function (event) {
    var report = event.detail;
    if (typeof report !== "string" || report.length > MAX_MEDIA_REPORT) return;
    if (report.charAt(0) !== "{") return;
    postText('{"type":"media","state":' + report + "}");
  }, true);

  // This world sees the engine's key systems, never the page's: where the engine has its own, a
  // request told is one it refused for want of a module. Engines offer them to secure pages only.
  if (window.isSecureContext) {
    var engineHasKeySystems = !!navigator.requestMediaKeySystemAccess;
    window.addEventListener(KEY_SYSTEM_EVENT, function (event) {
      var name = event.detail;
      if (typeof name !== "string") return;
      var message = { type: "keySystem", keySystem: name.slice(0, 256) };
      if (engineHasKeySystems) message.missing = "module";
      post(message);
    }, true);
  }
})();
