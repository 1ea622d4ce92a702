/*
 * Turns location messages into scripts run in web views, and the page host's signals back into
 * answers. OnLocationMessage splits the messages: map pages and component insertions each join
 * their own Line, while updates and removals run at once in the view that sent them. Within a
 * Line, a request goes from waiting to current once Show has run its script in the top page, and
 * stays there until a signal or the timer leads to Finish, which answers it and starts the next.
 * The two Lines keep separate state, so an open map page does not hold back a component.
 */
#include "manager/map_location_handler.h"

#include <vector>

#include "app/script_literal.h"
#include "domain/json_util.h"
#include "service/api_answer.h"

namespace com::quandrel::veltor::manager {

using util::ApiResult;
using util::ScriptLiteral;

namespace {

// Used where the request gives no position of its own, and for "choosePoi" whatever its arguments
// say.
constexpr double kLatitude = 22.53332;
constexpr double kLongitude = 113.93041;

// The component script with the statements that find the map by its id and hand it `emit`.
QString ComponentScript(const nlohmann::json& args, const char* emitted) {
  // Both values go in through one arg call, so a "%2" inside the page's own arguments stays plain
  // text. The script prefers cid to mapId and does nothing when no bridge is registered under that
  // id.
  return QStringLiteral(
             "\n(() => {\n"
             "  const payload = %1;\n"
             "  const mapId = payload.cid || payload.mapId;\n"
             "  const mapBridge = window.__mapBridges[mapId];\n"
             "  mapBridge && mapBridge.emit(%2);\n"
             "})();\n")
      .arg(ScriptLiteral::Json(args), QLatin1String(emitted));
}

bool IsMapPage(const QString& event) {
  return event == QLatin1String("openLocation") || event == QLatin1String("chooseLocation") ||
         event == QLatin1String("choosePoi");
}

nlohmann::json Args(const domain::VelTorBridgeModel& request) {
  return util::JsonUtil::Parse(request.paramsString.toStdString());
}

}  // namespace

MapLocationHandler::MapLocationHandler(PageHost* host, QObject* parent) : QObject(parent), host_(host) {
  for (Line* line : {&map_page_, &component_}) {
    line->timer.setSingleShot(true);
    // The lambda holds a pointer to a member Line, which lives as long as this object; with this
    // as the context, the connection ends along with it.
    connect(&line->timer, &QTimer::timeout, this,
            [this, line] { Finish(*line, util::JsonUtil::MakeErrMsg(QStringLiteral("timeout"))); });
  }
  map_page_.timer.setInterval(kMapPageWaitMs);
  component_.timer.setInterval(kComponentWaitMs);
  if (host_ != nullptr) {
    connect(host_, &PageHost::OnShowMapFinish, this, &MapLocationHandler::OnMapFinished);
    connect(host_, &PageHost::OnInsertNativeMapFinish, this, [this] {
      if (component_.busy) Finish(component_, ApiResult::Success(nlohmann::json::object()));
    });
  }
}

void MapLocationHandler::SetWaitLimits(int map_page_ms, int component_ms) {
  // On a timer that is already running, the new interval restarts the wait.
  map_page_.timer.setInterval(map_page_ms);
  component_.timer.setInterval(component_ms);
}

nlohmann::json MapLocationHandler::MapOptions(const QString& event, const nlohmann::json& args) {
  nlohmann::json options{{"event", event.toStdString()}, {"latitude", kLatitude}, {"longitude", kLongitude}};
  std::vector<const char*> copied;
  if (event == QLatin1String("openLocation")) {
    options["openType"] = "open";
    copied = {"address", "latitude", "longitude", "name", "scale"};
  } else if (event == QLatin1String("chooseLocation")) {
    options["openType"] = "choose";
    copied = {"latitude", "longitude"};
  } else {
    options["openType"] = "choosePoi";
  }
  // Arguments overwrite the defaults key by key: "openLocation" with {"latitude": 1, "scale": 5}
  // keeps the default longitude, takes latitude 1 and gains scale 5. Keys outside the copied list
  // are dropped.
  if (args.is_object()) {
    for (const char* key : copied) {
      if (args.contains(key)) options[key] = args.at(key);
    }
  }
  return options;
}

QString MapLocationHandler::UpdateScript(const nlohmann::json& args) { return ComponentScript(args, "'update', payload"); }

QString MapLocationHandler::DestroyScript(const nlohmann::json& args) { return ComponentScript(args, "'destroy'"); }

QString MapLocationHandler::FillTemplate(QString script, const QStringList& literals) {
  for (int i = 1; i <= literals.size(); ++i) {
    const QString placeholder = QLatin1Char('%') + QString::number(i);
    // The literal brings its own quoting, so the template's quotes must go first: open('%1')
    // becomes open(%1), and then open("a") for the literal "a".
    script.replace(QLatin1Char('\'') + placeholder + QLatin1Char('\''), placeholder);
  }
  // One pass: a literal that holds "%2" is never filled again.
  switch (literals.size()) {
    case 1:
      return script.arg(literals[0]);
    case 2:
      return script.arg(literals[0], literals[1]);
    case 3:
      return script.arg(literals[0], literals[1], literals[2]);
    default:
      return script;
  }
}

void MapLocationHandler::OnLocationMessage(const domain::VelTorBridgeModel& request) {
  const QString& event = request.event;
  if (IsMapPage(event)) return Enqueue(map_page_, request);
  if (event == QLatin1String("insertNativeMap")) return Enqueue(component_, request);
  const bool update = event == QLatin1String("updateNativeMap");
  if (!update && event != QLatin1String("removeNativeMap")) return;
  // A component lives in the window of the page that inserted it, so the script goes to the
  // sender's view, which need not be the top one.
  const int64_t view = request.pageModel.id;
  if (host_ == nullptr || !host_->HasView(view)) return;
  const nlohmann::json args = Args(request);
  host_->RunScript(view, update ? UpdateScript(args) : DestroyScript(args));
  // A removal is answered as soon as its script is handed over; no signal from the map is awaited.
  if (!update) service::AnswerOnce(request.callbacks, ApiResult::Success(nlohmann::json::object()));
}

void MapLocationHandler::Enqueue(Line& line, const domain::VelTorBridgeModel& request) {
  line.waiting.push_back(request);
  StartNext(line);
}

void MapLocationHandler::StartNext(Line& line) {
  // A request that cannot be shown is answered at once and the loop tries the next; one that is
  // shown sets busy and ends the loop. With three waiting and no page, all three get "no page" and
  // the line stays idle.
  while (!line.busy && !line.waiting.empty()) {
    domain::VelTorBridgeModel request = std::move(line.waiting.front());
    line.waiting.pop_front();
    if (!Show(request)) {
      service::AnswerOnce(request.callbacks, util::JsonUtil::MakeErrMsg(QStringLiteral("no page")));
      continue;
    }
    line.current = std::move(request);
    line.busy = true;
    line.timer.start();
  }
}

bool MapLocationHandler::Show(const domain::VelTorBridgeModel& request) {
  const int64_t top = host_ != nullptr ? host_->TopViewId() : 0;
  // View id 0 stands for no page. The host is held by a QPointer, so it reads as null once it has
  // been destroyed.
  if (top == 0) return false;
  const nlohmann::json args = Args(request);
  const QString base = host_->ScriptsBaseUrl();
  QString script;
  if (IsMapPage(request.event)) {
    script = FillTemplate(host_->LoadScript(QStringLiteral("/map/iframe.js")),
                          {ScriptLiteral::Json(MapOptions(request.event, args)),
                           ScriptLiteral::Text(base + QStringLiteral("/map/map.html"))});
  } else {
    script = FillTemplate(host_->LoadScript(QStringLiteral("/map/map_instance.js")),
                          {ScriptLiteral::Text(base + QStringLiteral("/map")), ScriptLiteral::Json(args),
                           QString::number(request.callbackId)});
  }
  host_->RunScript(top, script);
  // True means only that the script was handed over; the outcome comes later through a signal or
  // the timer.
  return true;
}

void MapLocationHandler::Finish(Line& line, const ApiResult& result) {
  // A signal that arrives while nothing is shown, such as one after a timeout with an empty queue,
  // ends here.
  if (!line.busy) return;
  line.timer.stop();
  // The line is freed and current emptied before the answer goes out, so a callback that sends a
  // new request finds the line in a consistent state.
  line.busy = false;
  const domain::VelTorBridgeModel done = std::move(line.current);
  line.current = domain::VelTorBridgeModel();
  service::AnswerOnce(done.callbacks, result);
  StartNext(line);
}

void MapLocationHandler::OnMapFinished(const QString& result) {
  if (!map_page_.busy) return;
  const nlohmann::json parsed = util::JsonUtil::Parse(result.toStdString());
  // A null, {} or [] result becomes {}, so the applet gets an object in these cases.
  const bool empty = parsed.is_null() || ((parsed.is_object() || parsed.is_array()) && parsed.empty());
  const nlohmann::json data = empty ? nlohmann::json::object() : parsed;
  // The map page says "cancel" as a value or key of its own.
  const bool cancelled = result.contains(QLatin1String("\"cancel\""));
  Finish(map_page_, cancelled ? ApiResult::Fail(data) : ApiResult::Success(data));
}

}  // namespace com::quandrel::veltor::manager
