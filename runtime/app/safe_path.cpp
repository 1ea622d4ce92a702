#include "app/safe_path.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "safe_path_component.h"

namespace com::quandrel::veltor::util {
namespace {

constexpr QChar kNul(u'\0');

bool WithinResolved(const QString& resolved_root, const QString& path) {
  if (path.contains(kNul)) return false;
  const QString clean = QDir::cleanPath(QDir(resolved_root).absoluteFilePath(path));
  const QString resolved = SafePath::ResolveExisting(clean);
  if (resolved == resolved_root) return true;
  const QString prefix = resolved_root.endsWith(QLatin1Char('/')) ? resolved_root : resolved_root + QLatin1Char('/');
  return resolved.startsWith(prefix);
}

}  // namespace

QString SafePath::ResolveExisting(const QString& clean_path) {
  QString existing = clean_path;
  QString rest;
  while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
    const int slash = existing.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return clean_path;
    rest.prepend(existing.mid(slash));
    existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
  }
  const QString canonical = QFileInfo(existing).canonicalFilePath();
  if (canonical.isEmpty()) return clean_path;
  return QDir::cleanPath(canonical + rest);
}

QString SafePath::Confine(const QString& root, const QString& path) {
  if (root.isEmpty() || path.isEmpty() || root.contains(kNul)) return QString();
  const QString resolved_root = ResolveExisting(QDir::cleanPath(QDir(root).absolutePath()));
  if (!WithinResolved(resolved_root, path)) return QString();
  const QString decoded = QUrl::fromPercentEncoding(path.toUtf8());
  if (decoded != path && !WithinResolved(resolved_root, decoded)) return QString();
  return QDir::cleanPath(QDir(QDir::cleanPath(root)).absoluteFilePath(path));
}

bool SafePath::IsSafeComponent(const QString& name) {
  const QByteArray bytes = name.toUtf8();
  return utils::IsSafePathComponent(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace com::quandrel::veltor::util
