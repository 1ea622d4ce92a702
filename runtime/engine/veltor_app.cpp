#include "engine/veltor_app.h"

#include <QWebEngineUrlScheme>

#include <cstring>

namespace com::quandrel::veltor::webview {
namespace {

// Returns the value of switch `name` in `arg` ("--name=value", "-name=value", or the bare
// switch with an empty value), or nullptr when `arg` is not that switch.
const char* SwitchValue(const char* arg, const char* name) {
  if (arg[0] != '-') return nullptr;
  const char* body = arg + (arg[1] == '-' ? 2 : 1);
  const size_t length = std::strlen(name);
  if (std::strncmp(body, name, length) != 0) return nullptr;
  if (body[length] == '\0') return body + length;
  if (body[length] == '=') return body + length + 1;
  return nullptr;
}

void RegisterScheme(const char* name, QWebEngineUrlScheme::Flags flags) {
  QWebEngineUrlScheme scheme(name);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
  scheme.setFlags(flags);
  QWebEngineUrlScheme::registerScheme(scheme);
}

}  // namespace

VelTorApp::ProcessType VelTorApp::GetProcessType(int argc, const char* const* argv) {
  const char* type = nullptr;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (const char* value = SwitchValue(argv[i], kProcessType)) type = value;
  }
  if (type == nullptr) return kBrowserProcess;
  return std::strcmp(type, "renderer") == 0 ? kRendererProcess : kOtherProcess;
}

void VelTorApp::RegisterCustomSchemes() {
  // Host syntax is the engine's "standard" URL form: "velfile://usr/a.txt" has the host "usr".
  const auto secureCors = QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled;
  RegisterScheme(kFileScheme, secureCors);
  RegisterScheme(kRequestScheme, secureCors);
  // Pages reach their own package files; never LocalScheme, which blocks their XHR to velfile.
  RegisterScheme(kPageScheme, secureCors | QWebEngineUrlScheme::LocalAccessAllowed);
  // Stands in for an https origin, so it gets no more rights than https has.
  RegisterScheme(kWebPageScheme, secureCors);
}

}  // namespace com::quandrel::veltor::webview
