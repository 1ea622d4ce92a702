#pragma once

#include <QString>
#include <cstdint>

namespace com::quandrel::veltor::util {

// The one root test for the applet's script-side paths ("velfile://..."). Each applet has
// three roots in its user-data folder: "velfile://usr/" (its own files), "velfile://tmp/"
// (picker copies, downloads; wiped at start and finish) and "velfile://store/" (saved files).
// Every caller that turns a script path into a local file asks ToLocal first and then uses
// only the path it returns.
class VirtualPath {
 public:
  enum Root : uint32_t {
    kUsr = 1u << 0,
    kTmp = 1u << 1,
    kStore = 1u << 2,
    // Any "velfile://" path inside the user-data folder (readers that the file API allows
    // everywhere there). Only for reads: the folder also holds the applet's storage file.
    kAnyRoot = 1u << 3,
  };
  using Roots = uint32_t;

  // The cleaned local path when the text begins (case-sensitively) with the prefix of one of
  // the allowed roots and, with "." and ".." resolved, percent-decoding applied and existing
  // links followed, stays inside that root's folder (the folder itself included); else an
  // empty text. A root is judged by the prefix the text names, so ".." that leaves it is
  // refused even when it lands in another allowed root. Texts with NUL, or with "velfile://"
  // more than once, are refused.
  static QString ToLocal(const QString& text, Roots roots);

  // The root whose prefix the text begins with (kAnyRoot for another "velfile://" text), or
  // 0 when it is no "velfile://" path.
  static Root RootOf(const QString& text);
  // The local folder of a root (kAnyRoot: the user-data folder); empty when there is none.
  static QString RootFolder(Root root);
  // The virtual prefix of a root: "velfile://usr/" and so on; "velfile://" for kAnyRoot.
  static QString Prefix(Root root);
};

}  // namespace com::quandrel::veltor::util
