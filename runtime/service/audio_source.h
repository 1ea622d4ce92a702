#pragma once

#include <QString>
#include <QUrl>

namespace com::quandrel::veltor::service {

// The sources the audio players accept: web addresses ("http://" is played over "https://")
// and "velfile://" paths inside the applet's user-data folder, played as local files. Any
// other text (local paths, "file://" addresses, paths that leave the folder) is refused.
class AudioSource {
 public:
  // The URL to play; an empty URL for a refused source.
  static QUrl ToUrl(const QString& source);
};

}  // namespace com::quandrel::veltor::service
