// For an engine without Encrypted Media Extensions: the page finds them, as a browser that
// supports no key system offers them, so a player that asks for one hears NotSupportedError, as
// the standard has it, instead of failing on a missing function; and each request is told to
// the program, which tells the user once what plays protected music. Where the engine has its
// own, the page's calls go to it untouched, and only a refusal of Widevine, which the engine
// plays only with a browser's module, is told. It runs in the page's world, where the page looks
// for them, and reports as a DOM event on the document, which the program's world passes on.
(function () {
  "use strict";
  if (window.self !== window.top) return;
  // Engines that have them offer them to secure pages only; so does this.
  if (!window.isSecureContext) return;
  // The program runs its scripts again on each load; a second run would wrap the first.
  if (window.__sonaltoKeySystems) return;
  Object.defineProperty(window, "__sonaltoKeySystems", { value: true });

  var REQUEST_EVENT = "sonalto-key-system-request";
  var dispatch = EventTarget.prototype.dispatchEvent;
  var CustomEventType = window.CustomEvent;
  var DOMExceptionType = window.DOMException;
  var TypeErrorType = window.TypeError;
  var PromiseType = window.Promise;
  var StringType = window.String;
  var then = PromiseType.prototype.then;
  var told = false;

  function tell(name) {
    if (told) return;
    told = true;
    dispatch.call(document, new CustomEventType(REQUEST_EVENT, { detail: name.slice(0, 256) }));
  }

  if (navigator.requestMediaKeySystemAccess) {
    var WIDEVINE = "com.widevine.alpha";
    var engineRequest = navigator.requestMediaKeySystemAccess;
    // A refusal may be of the page's configuration only: the plainest audio ones tell whether
    // the engine has the module at all.
    var PLAIN = [
      { initDataTypes: ["cenc"], audioCapabilities: [{ contentType: 'audio/mp4; codecs="mp4a.40.2"' }] },
      { initDataTypes: ["webm"], audioCapabilities: [{ contentType: 'audio/webm; codecs="opus"' }] }
    ];
    var noModule = function () { tell(WIDEVINE); };
    var refused = function (error) {
      if (told || !error || error.name !== "NotSupportedError") return;
      then.call(engineRequest.call(navigator, WIDEVINE, PLAIN), null, noModule);
    };
    Object.defineProperty(Navigator.prototype, "requestMediaKeySystemAccess", {
      value: function requestMediaKeySystemAccess(keySystem, configs) {
        var request = engineRequest.apply(this, arguments);
        if (!told && StringType(keySystem) === WIDEVINE) then.call(request, null, refused);
        return request;
      },
      writable: true, configurable: true, enumerable: true
    });
    return;
  }
  if (window.MediaKeys) return;

  function define(target, name, value) {
    Object.defineProperty(target, name, {
      value: value, writable: true, configurable: true, enumerable: false
    });
  }

  // Interfaces the page may test for; none can be made, as none is ever granted.
  function illegal() {
    throw new TypeErrorType("Illegal constructor");
  }
  function notGranted() {
    return PromiseType.reject(new DOMExceptionType("No key system is granted", "InvalidStateError"));
  }
  function defineInterface(name, methods) {
    var type = function () { illegal(); };
    Object.defineProperty(type, "name", { value: name });
    methods.forEach(function (method) { define(type.prototype, method, notGranted); });
    define(window, name, type);
  }
  defineInterface("MediaKeySystemAccess", ["getConfiguration", "createMediaKeys"]);
  defineInterface("MediaKeys", ["createSession", "setServerCertificate"]);
  defineInterface("MediaKeySession", ["generateRequest", "load", "update", "close", "remove"]);

  define(Navigator.prototype, "requestMediaKeySystemAccess", function (keySystem, configs) {
    if (arguments.length < 2) {
      return PromiseType.reject(new TypeErrorType("2 arguments required"));
    }
    var name = StringType(keySystem);
    if (name === "") return PromiseType.reject(new TypeErrorType("The key system is empty"));
    if (!configs || !configs.length) {
      return PromiseType.reject(new TypeErrorType("No configuration was given"));
    }
    // Players ask for one system after another; the first request says it all.
    tell(name);
    return PromiseType.reject(new DOMExceptionType(
      "Unsupported keySystem or supportedConfigurations.", "NotSupportedError"));
  });

  // Media elements never have keys; taking none away succeeds.
  var media = HTMLMediaElement.prototype;
  if (!("mediaKeys" in media)) {
    Object.defineProperty(media, "mediaKeys", {
      get: function () { return null; }, configurable: true, enumerable: true
    });
  }
  if (!media.setMediaKeys) {
    define(media, "setMediaKeys", function (keys) {
      return keys === null ? PromiseType.resolve()
                           : PromiseType.reject(new TypeErrorType("Not a MediaKeys object"));
    });
  }
})();
