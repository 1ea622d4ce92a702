#pragma once

#include <QString>
#include <cstdint>

namespace com::quandrel::veltor::webview {

// The script that hands one API answer to the calling view:
//   <handler>('<callback id>',<data as compact JSON>);
// While the command chain posts such a script (a Posting is alive on the posting thread),
// the view that is handed this very text (the same shared string) may deliver it as data to
// one shared page function instead of compiling new script text; any other script, or this
// one handed over later, runs as script. Either way the page sees the same call.
class CallbackScript {
 public:
  // The page functions, numbered as the bridge's page side numbers them.
  enum Handler : int {
    kServiceHandler = 1,  // ServiceJSBridge.invokeCallbackHandler
    kPageHandler = 2,     // VelChatJSBridge.invokeCallbackHandler
    kWebHandler = 3,      // VelChatJSBridge.webInvokeCallbackHandler
  };

  struct Parts {
    Handler handler = kPageHandler;
    QString id;    // the callback id in decimal
    QString data;  // compact JSON text
  };

  static QString Build(Handler handler, int64_t id, const QString& data);

  // Marks `script` as the callback being posted on this thread until the Posting goes.
  class Posting {
   public:
    Posting(const QString& script, Parts parts);
    ~Posting();
    Posting(const Posting&) = delete;
    Posting& operator=(const Posting&) = delete;

   private:
    const Posting* outer_;
    friend class CallbackScript;
    QString script_;
    Parts parts_;
  };

  // The parts of `script` when it is the text being posted on this thread, else null.
  static const Parts* Posted(const QString& script);
};

}  // namespace com::quandrel::veltor::webview
