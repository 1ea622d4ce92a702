#pragma once

#include <QFile>
#include <QString>
#include <cstdint>

namespace com::quandrel::veltor::util {

// The one root test for the applet's script-side paths ("velfile://..."). Each applet has
// three roots in its user-data folder: "velfile://usr/" (its own files), "velfile://tmp/"
// (picker copies, downloads; wiped at start and finish) and "velfile://store/" (saved files).
// Every caller that turns a script path into a local file asks ToLocal first and then uses
// only the path it returns, opening it with OpenLocal.
//
// The user-data folder holds more than the three roots (the applet's sealed key-value
// storage lies beside them), so no script path reaches anything of it outside them.
class VirtualPath {
 public:
  enum Root : uint32_t {
    kUsr = 1u << 0,
    kTmp = 1u << 1,
    kStore = 1u << 2,
  };
  using Roots = uint32_t;
  // The roots every reader accepts.
  static constexpr Roots kReadable = kUsr | kTmp | kStore;

  // The cleaned local path when the text begins (case-sensitively) with the prefix of one of
  // the allowed roots and, with "." and ".." resolved, percent-decoding applied and existing
  // links followed, stays inside that root's folder (the folder itself included); else an
  // empty text. A root is judged by the prefix the text names, so ".." that leaves it is
  // refused even when it lands in another allowed root. Texts with NUL, or with "velfile://"
  // more than once, are refused.
  static QString ToLocal(const QString& text, Roots roots);

  // Opens a local path that ToLocal returned without following a symbolic link below the
  // user-data folder (SafePath::OpenFile): a link swapped in after the check is refused.
  static bool OpenLocal(QFile& file, const QString& local, QIODevice::OpenMode mode);
  // The whole regular file at a local path that ToLocal returned, opened as OpenLocal does.
  static bool ReadLocal(const QString& local, QByteArray* bytes);

  // The root whose prefix the text begins with, or 0 when it names none of the three.
  static Root RootOf(const QString& text);
  // The local folder of a root; empty when there is none.
  static QString RootFolder(Root root);
  // The applet's user-data folder, which holds the three roots; empty when there is none.
  static QString UserDataFolder();
  // The virtual prefix of a root: "velfile://usr/" and so on.
  static QString Prefix(Root root);
};

}  // namespace com::quandrel::veltor::util
