/*
 * Maps an applet's audio source text to the URL a player may open, with an empty URL as refusal.
 */
#include "service/audio_source.h"

#include "app/virtual_path.h"

namespace com::quandrel::veltor::service {

QUrl AudioSource::ToUrl(const QString& source) {
  if (source.startsWith(QLatin1String("velfile://"))) {
    const QString local = util::VirtualPath::ToLocal(source, util::VirtualPath::kReadable);
    return local.isEmpty() ? QUrl() : QUrl::fromLocalFile(local);
  }
  // The prefix test is case-sensitive, so an upper-case scheme is refused.
  if (!source.startsWith(QLatin1String("http://")) && !source.startsWith(QLatin1String("https://"))) return QUrl();
  QUrl url(source, QUrl::TolerantMode);
  if (!url.isValid() || url.host().isEmpty()) return QUrl();
  // Only the scheme changes; an explicit port such as 8080 stays.
  if (url.scheme() == QLatin1String("http")) url.setScheme(QStringLiteral("https"));
  return url;
}

}  // namespace com::quandrel::veltor::service
