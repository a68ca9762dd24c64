#include <QFile>

#include "bridge/host_bridge.h"

namespace tavvik::desktop {

namespace {

// Runs at document creation, before any page script. QWebChannel stays inside
// this function; only window.tavvikBridge is visible to the page. The channel
// transport may appear a moment later than the document, so it is waited for.
constexpr const char* kBridgeTail = R"JS(
  if (location.protocol !== "tavvik:" || location.host !== "app") return;
  var pending = new Map();
  var nextId = 1;
  var host = new Promise(function (resolve) {
    function connect() {
      if (!(window.qt && window.qt.webChannelTransport)) { setTimeout(connect, 5); return; }
      new QWebChannel(window.qt.webChannelTransport, function (channel) {
        var bridge = channel.objects.tavvikHost;
        bridge.replied.connect(function (id, ok, payload) {
          var entry = pending.get(id);
          if (!entry) return;
          pending.delete(id);
          if (ok) entry.resolve(JSON.parse(payload));
          else entry.reject(payload);
        });
        resolve(bridge);
      });
    }
    connect();
  });
  var tavvikBridge = Object.freeze({
    invoke: function (command, args) {
      // The connection info is fixed before the page loads and every page
      // start asks for it first: answered here, without a trip to the host.
      if (String(command) === "get_local_connection_info" &&
          (args === undefined || (typeof args === "object" && args !== null && !Array.isArray(args))))
        return Promise.resolve(JSON.parse(connectionInfo));
      return host.then(function (bridge) {
        return new Promise(function (resolve, reject) {
          var id = nextId++;
          pending.set(id, { resolve: resolve, reject: reject });
          bridge.call(id, String(command), JSON.stringify(args === undefined ? {} : args));
        });
      });
    },
  });
  Object.defineProperty(window, "tavvikBridge", { value: tavvikBridge, enumerable: true });
)JS";

}  // namespace

QString bridge_script_source(const LocalConnectionInfo& info) {
  QFile channel_js(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  channel_js.open(QIODevice::ReadOnly);
  // The command's own answer, as a string literal the page parses per call.
  std::string answer;
  commands::get_local_connection_info(CommandContext{&info}, nlohmann::json::object(),
                                      [&](CommandResult r) { answer = r.json; });
  const std::string literal =
      nlohmann::json(answer).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return QStringLiteral("(function () {\n\"use strict\";\n") +
         QString::fromUtf8(channel_js.readAll()) + QStringLiteral("\nvar connectionInfo = ") +
         QString::fromStdString(literal) + QStringLiteral(";\n") + QString::fromUtf8(kBridgeTail) +
         QStringLiteral("\n})();\n");
}

}  // namespace tavvik::desktop
