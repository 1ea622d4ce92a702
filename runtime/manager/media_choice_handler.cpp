/*
 * Carries a media choice through three stages: idle, choosing in the file service's picker, and
 * describing by a script in the top page. ChooseMedia queues the request and StartNext opens the
 * picker; OnChooseMediaDone keeps the outcome in ok_ and choice_ and runs the script; Finish
 * shapes the answer, sends it and starts the next. stage_ tells which signal is expected, and
 * signals that come in another stage are ignored.
 */
#include "manager/media_choice_handler.h"

#include <QImage>
#include <QRegularExpression>

#include "app/path_util.h"
#include "app/safe_path.h"
#include "app/script_literal.h"
#include "app/virtual_path.h"
#include "domain/json_util.h"
#include "manager/map_location_handler.h"
#include "service/api_answer.h"
#include "service/file_service.h"

namespace com::quandrel::veltor::manager {

using util::ApiResult;
using util::JsonUtil::GetValue;

namespace {

// Writes an element's thumbnail ("thumb": "data:image/<type>;base64,<data>") beside its
// copy and names it in "thumbTempFilePath". The copy must lie in the applet's tmp folder and
// the type must be a plain format name: both come from the page.
void WriteThumbnail(nlohmann::json& element) {
  // For "data:image/png;base64,AAAA" the head is "data:image/png;base64", the type "png" and the
  // data the decoded "AAAA".
  const QString thumb = util::JsonUtil::GetQString(element, "thumb");
  if (thumb.isEmpty()) return;
  const QString head = thumb.section(QLatin1Char(','), 0, 0);
  const QString type = head.section(QLatin1Char(';'), 0, 0).section(QLatin1Char('/'), 1, 1);
  const QByteArray data = QByteArray::fromBase64(thumb.section(QLatin1Char(','), 1).toLatin1());
  const QString copy = util::SafePath::Confine(util::VirtualPath::RootFolder(util::VirtualPath::kTmp),
                                               util::JsonUtil::GetQString(element, "realFilePath"));
  // The type becomes both the file suffix and the image format, so one like "svg+xml" stops here
  // and the element is left as it was.
  if (copy.isEmpty() || !QRegularExpression(QStringLiteral("^[a-z0-9]{1,10}$")).match(type).hasMatch()) return;
  const QImage image = QImage::fromData(data);
  // The suffix is added to the full name: a copy named a.mp4 gets a.mp4.thumb.png.
  const QString file = copy + QStringLiteral(".thumb.") + type;
  // A thumbnail that could not be written is not named.
  if (image.isNull() || !image.save(file, type.toLatin1().constData())) return;
  element["thumbTempFilePath"] = util::PathUtil::LocalToVirtual(file).toStdString();
  // Once the file is named, the answer needs neither the inline image nor the local path.
  element.erase("thumb");
  element.erase("realFilePath");
}

bool IsEmpty(const nlohmann::json& value) {
  return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

}  // namespace

MediaChoiceHandler::MediaChoiceHandler(PageHost* host, QObject* parent) : QObject(parent), host_(host) {
  timer_.setSingleShot(true);
  timer_.setInterval(kVideoInfoWaitMs);
  // Without a description in time, the choice is answered as the picker gave it.
  connect(&timer_, &QTimer::timeout, this, [this] { Finish(choice_); });
  connect(&service::FileService::GetInstance(), &service::FileService::ChooseMediaDone, this,
          &MediaChoiceHandler::OnChooseMediaDone);
  if (host_ != nullptr) {
    connect(host_, &PageHost::OnVideoInfoFinish, this, [this](const QString& info) {
      // After a timeout the choice has already been answered, so a description that comes when
      // none is awaited is dropped.
      if (stage_ == Stage::kDescribing) Finish(info);
    });
  }
}

void MediaChoiceHandler::ChooseMedia(const domain::VelTorBridgeModel& request) {
  waiting_.push_back(request);
  StartNext();
}

void MediaChoiceHandler::StartNext() {
  if (stage_ != Stage::kIdle || waiting_.empty()) return;
  current_ = std::move(waiting_.front());
  waiting_.pop_front();
  // Set before the picker is called, because OnChooseMediaDone ignores a result that arrives in
  // any other stage.
  stage_ = Stage::kChoosing;
  // "chooseVideo" does not pass on the page's own parameters; it always asks for the media type
  // "video".
  const nlohmann::json params = current_.C == QLatin1String("chooseVideo")
                                    ? nlohmann::json{{"mediaType", {"video"}}}
                                    : util::JsonUtil::Parse(current_.paramsString.toStdString());
  service::FileService::GetInstance().ChooseMedia(params);
}

void MediaChoiceHandler::OnChooseMediaDone(bool ok, const QString& result) {
  if (stage_ != Stage::kChoosing) return;
  ok_ = ok;
  choice_ = result;
  stage_ = Stage::kDescribing;
  const int64_t top = host_ != nullptr ? host_->TopViewId() : 0;
  // With no page to run the script in, the choice is answered undescribed.
  if (top == 0) {
    Finish(choice_);
    return;
  }
  host_->RunScript(top, MapLocationHandler::FillTemplate(host_->LoadScript(QStringLiteral("/media/choose_media.js")),
                                                          {util::ScriptLiteral::JsonText(result)}));
  timer_.start();
}

// video_info may refer to choice_ itself, so the answer must be shaped before StartNext can lead
// to a new choice. The stage is back to idle before the callbacks run, so a request made from one
// of them can start.
void MediaChoiceHandler::Finish(const QString& video_info) {
  timer_.stop();
  const domain::VelTorBridgeModel done = std::move(current_);
  current_ = domain::VelTorBridgeModel();
  stage_ = Stage::kIdle;
  service::AnswerOnce(done.callbacks, ShapeAnswer(done.C, ok_, video_info));
  StartNext();
}

ApiResult MediaChoiceHandler::ShapeAnswer(const QString& api, bool ok, const QString& video_info) {
  nlohmann::json info = util::JsonUtil::Parse(video_info.toStdString());
  const nlohmann::json files = GetValue(info, "tempFiles");
  if (api == QLatin1String("chooseVideo")) {
    // Only the first file is reported, in a flat object; without files the object is empty. A
    // first file with duration 3.5 and no width gives duration 3.5 and width 0.
    if (!files.is_array() || files.empty()) return ApiResult::Success(nlohmann::json::object());
    const nlohmann::json& first = files[0];
    return ApiResult::Success(nlohmann::json{{"tempFilePath", util::JsonUtil::GetStdString(first, "tempFilePath")},
                                             {"duration", util::JsonUtil::GetDouble(first, "duration", 0)},
                                             {"size", util::JsonUtil::GetInt64(first, "size", 0)},
                                             {"height", util::JsonUtil::GetInt(first, "height", 0)},
                                             {"width", util::JsonUtil::GetInt(first, "width", 0)}});
  }
  if (files.is_array()) {
    // files is a copy, so the loop walks the array inside info; otherwise the thumbnail paths
    // would not reach the answer.
    for (nlohmann::json& element : info["tempFiles"]) WriteThumbnail(element);
  }
  const nlohmann::json data = IsEmpty(info) ? nlohmann::json::object() : info;
  // The picker's outcome alone decides between success and failure; a missing description does not
  // turn a good choice into a failed one.
  return ok ? ApiResult::Success(data) : ApiResult::Fail(data);
}

}  // namespace com::quandrel::veltor::manager
