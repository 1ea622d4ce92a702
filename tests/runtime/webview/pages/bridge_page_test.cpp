// The bridge through real pages: queued first calls, the callback forms, the order of script
// and answer, failures, "custom" answers, frames, remote documents and forged tags.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <functional>

#include "app/script_literal.h"
#include "fake_api.h"
#include "page_test_env.h"
#include "webview/bridge_channel.h"

namespace page_test {
namespace {

// The page under test keeps its own record in window.log: "cb:" or "web:" for a callback script
// that ran, "ok:" or "fail:" for the answer of a query. The call at the end of the script runs
// while the document is still being read, so each harness page starts with an early call that may
// come before the channel. Strings go through call unchanged, which lets a test send text that is
// no JSON. %FRAME% is a placeholder for extra markup.
const QByteArray kHarness = R"(<html><head><script>
window.log = [];
function cb(kind) { return function (id, data) { log.push(kind + ':' + id + ':' + JSON.stringify(data)); }; }
window.ServiceJSBridge = {invokeCallbackHandler: cb('cb')};
window.VelChatJSBridge = {invokeCallbackHandler: cb('cb'), webInvokeCallbackHandler: cb('web')};
window.call = function (request, tag) {
  VelTorExecuteCommandAsync({request: typeof request === 'string' ? request : JSON.stringify(request),
    onSuccess: function (r) { log.push('ok:' + tag + ':' + r); },
    onFailure: function (c, m) { log.push('fail:' + tag + ':' + c + ':' + m); }});
};
window.invoke = function (api, params, id) { call({type: 'invoke', C: api, paramsString: params, callbackId: id}, id); };
window.sync = function (request) { return prompt('invoke', JSON.stringify(request)); };
invoke('echo', '{"a":1}', 1);
</script></head><body><p>bridge</p>%FRAME%</body></html>)";

QByteArray Harness(const QByteArray& frame = QByteArray()) { return QByteArray(kHarness).replace("%FRAME%", frame); }

class BridgePageTest : public ::testing::Test {
 protected:
  // The factory is process-wide and must be in place before the first view is opened. It is
  // emptied after the suite, so later suites get the default dispatcher again.
  static void SetUpTestSuite() {
    webview::ApiDispatcher::SetFactory(
        [](std::shared_ptr<domain::PageModel>) { return std::make_shared<FakeApi>(); });
  }
  static void TearDownTestSuite() { webview::ApiDispatcher::SetFactory({}); }
  // Hands each view to the runner as it is created, and so before its first call can be answered.
  // The hook captures this fixture, so TearDown has to take it away before the fixture goes.
  void SetUp() override { OnViewCreated() = [this](webview::VelTorWebView* view) { runner_.Add(view); }; }
  void TearDown() override { OnViewCreated() = nullptr; }

  // Writes the document first and then opens it; the address is given without ".html". Each test
  // uses a page name of its own, so no test loads what another one wrote.
  std::unique_ptr<webview::VelTorWebView> Open(domain::PageType kind, const QString& name,
                                               const QByteArray& html = Harness()) {
    WriteFile(TheEnv().code_dir + QStringLiteral("/pages/%1/index.html").arg(name), html);
    return OpenView(kind, QStringLiteral("pages/%1/index").arg(name));
  }

  QString Log(webview::VelTorWebView* view) { return Eval(view, QStringLiteral("JSON.stringify(log)")).toString(); }
  // Waits for at least this many entries. A timeout is not reported here: the caller compares the
  // log, and its failure then shows what did arrive. The log is read once more at the end, so
  // entries beyond the expected number show up as well.
  QString LogUntil(webview::VelTorWebView* view, int entries) {
    QString last;
    WaitUntil([&] {
      last = Log(view);
      return Eval(view, QStringLiteral("log.length")).toInt() >= entries;
    });
    return Log(view);
  }

  ScriptRunner runner_;
};

TEST_F(BridgePageTest, ServiceViewQueuesTheFirstCallAndRunsTheCallbackBeforeTheOk) {
  WriteFile(TheEnv().code_dir + QStringLiteral("/service.html"), Harness());
  domain::PageModel model(domain::NextViewId(), QString(), QStringLiteral("about:blank"), QStringLiteral("old"),
                          QString(), domain::kPageService);
  auto view = OpenView(model);
  // The echo API gives the parameters back, and errMsg is added to them: {"a":1} becomes
  // {"a":1,"errMsg":"echo:ok "}. The callback must be the first entry and the query's ok the
  // second, because a page may rely on its callback having run by then.
  EXPECT_EQ(LogUntil(view.get(), 2), QStringLiteral(R"(["cb:1:{\"a\":1,\"errMsg\":\"echo:ok \"}","ok:1:ok"])"));
  // A service view runs scripts only and must not appear on screen.
  EXPECT_TRUE(view->isHidden());
}

// The engine may give a document its channel only after the document began (a loaded
// machine): the calls made meanwhile wait for it and are answered once it comes.
TEST_F(BridgePageTest, ADocumentWhoseChannelComesLateIsAnsweredOnceItComes) {
  auto view = Open(domain::kPageNormal, QStringLiteral("late"));
  const QString answered = QStringLiteral(R"(["cb:1:{\"a\":1,\"errMsg\":\"echo:ok \"}","ok:1:ok"])");
  // The normal case first: the same document has to give this same log again once the channel is
  // back.
  ASSERT_EQ(LogUntil(view.get(), 2), answered);
  webview::VelTorWebClient* client = view->client();
  QWebChannel* channel = client->webChannel();
  ASSERT_NE(channel, nullptr);
  // Taking the channel away before the reload is what makes the new document start without one.
  client->setWebChannel(nullptr);
  // Connected before the reload is triggered, so the signal cannot be missed.
  QSignalSpy loaded(client, &QWebEnginePage::loadFinished);
  client->triggerAction(QWebEnginePage::Reload);
  ASSERT_TRUE(WaitUntil([&] { return !loaded.isEmpty(); }));
  // The new document's first call waits: there is no channel yet.
  EXPECT_EQ(Eval(view.get(), QStringLiteral("JSON.stringify(log)")).toString(), QStringLiteral("[]"));
  // The same channel object returns, and nothing in the page is called again: the waiting call has
  // to go out by itself.
  client->setWebChannel(channel);
  EXPECT_EQ(LogUntil(view.get(), 2), answered);
}

TEST_F(BridgePageTest, PageThatForbidsEvalGetsItsScriptsRunByTheView) {
  // This policy allows the harness's inline script but forbids eval in the page, so a callback
  // script cannot be run by evaluating it there. The log must come out the same as without the
  // policy.
  auto view = Open(domain::kPageNormal, QStringLiteral("strict"),
                   QByteArray("<meta http-equiv='Content-Security-Policy' content=\"script-src 'unsafe-inline'\">") +
                       Harness());
  EXPECT_EQ(LogUntil(view.get(), 2), QStringLiteral(R"(["cb:1:{\"a\":1,\"errMsg\":\"echo:ok \"}","ok:1:ok"])"));
  // Proves that the policy really is in force; without this check the first expectation could pass
  // on a page where eval still works.
  EXPECT_EQ(Eval(view.get(), QStringLiteral("(function () { try { eval('1'); return 'eval'; } catch (e) { return 'no eval'; } })()"))
                .toString(),
            QStringLiteral("no eval"));
}

TEST_F(BridgePageTest, PageViewCallbackFormsAndSyncRoad) {
  auto view = Open(domain::kPageTab, QStringLiteral("forms"));
  LogUntil(view.get(), 2);
  // The log is emptied first, since the harness's early call has already left two entries in it.
  Eval(view.get(), QStringLiteral("log = []; invoke('fail', '{}', 2); invoke('cancel', '{}', -3); "
                                  "invoke('twice', '{}', 4); invoke('nope', '{}', 5);"));
  // Nine entries: two each for fail, cancel and nope, and three for twice, whose single ok follows
  // both of its callbacks. An API name that is not known gets a callback with "fail" and an empty
  // detail, not a failed query.
  EXPECT_EQ(LogUntil(view.get(), 9).toStdString(),
            R"(["cb:2:{\"errMsg\":\"fail:fail boom\"}","ok:2:ok","cb:-3:{\"errMsg\":\"cancel:cancel \"}","ok:-3:ok",)"
            R"("cb:4:{\"errMsg\":\"twice:ok \",\"n\":1}","cb:4:{\"errMsg\":\"twice:ok \",\"n\":2}","ok:4:ok",)"
            R"("cb:5:{\"errMsg\":\"nope:fail \"}","ok:5:ok"])");

  // On the synchronous road the answer is the return value of prompt. Its errMsg reads "sync:ok"
  // with no space at the end, unlike the "ok " of the callback scripts.
  EXPECT_EQ(Eval(view.get(), QStringLiteral("sync({C: 'sync', paramsString: '{}'})")).toString(),
            QStringLiteral(R"({"errMsg":"sync:ok","value":1})"));
  // An errMsg that the API set itself is kept and not overwritten.
  EXPECT_EQ(Eval(view.get(), QStringLiteral("sync({C: 'syncOwn', paramsString: '{}'})")).toString(),
            QStringLiteral(R"({"errMsg":"mine"})"));
  // An API that answers through its callback does both here: prompt returns a bare ok at once, and
  // the callback script for id 9 still follows.
  EXPECT_EQ(Eval(view.get(), QStringLiteral("log = []; sync({C: 'echo', paramsString: '{}', callbackId: 9})")).toString(),
            QStringLiteral(R"({"errMsg":"echo:ok"})"));
  EXPECT_EQ(LogUntil(view.get(), 1), QStringLiteral(R"(["cb:9:{\"errMsg\":\"echo:ok \"}"])"));
  // A request that is no object and a prompt with another name both give no text. Joining treats
  // null and the empty string alike, so "," means that neither returned anything.
  EXPECT_EQ(Eval(view.get(), QStringLiteral("[prompt('invoke', '[1]'), prompt('other', '{}')].join(',')")).toString(),
            QStringLiteral(","));
}

TEST_F(BridgePageTest, LaterAnswersFailuresAndEmptyParams) {
  auto view = Open(domain::kPageNormal, QStringLiteral("later"));
  LogUntil(view.get(), 2);
  Eval(view.get(), QStringLiteral("log = []; invoke('later', '{}', 6); call('abc', 'x');"
                                  "invoke('echo', '', 7); invoke('echo', '{x', 8); invoke('echo', '{}', 10);"));
  // Seven entries: an ok and a callback each for ids 6 and 10, only an ok each for ids 7 and 8,
  // and one failure for the text "abc".
  LogUntil(view.get(), 7);
  // The late answer comes after its call's "ok"; the calls without usable parameters get the
  // "ok" and nothing else.
  EXPECT_EQ(Eval(view.get(), QStringLiteral("log.indexOf('ok:6:ok') < log.indexOf("
                                            "'cb:6:{\"errMsg\":\"later:ok \",\"late\":true}')")).toBool(), true);
  // Sorted because the place of the late answer among the other calls is not fixed. The order is
  // that of text, so "cb:10" stands before "cb:6"; slice() makes a copy and leaves the log itself
  // in its true order.
  EXPECT_EQ(Eval(view.get(), QStringLiteral("JSON.stringify(log.slice().sort())")).toString().toStdString(),
            R"(["cb:10:{\"errMsg\":\"echo:ok \"}","cb:6:{\"errMsg\":\"later:ok \",\"late\":true}",)"
            R"("fail:x:404:{\"errMsg\":\"js解析错误\"}","ok:10:ok","ok:6:ok","ok:7:ok","ok:8:ok"])");
}

TEST_F(BridgePageTest, CustomRequestsAreAnsweredLaterFromAKeptCopy) {
  auto view = Open(domain::kPageBuiltIn, QStringLiteral("custom"));
  // A kind-6 view loads its path unchanged: give it the page's own address.
  view->LoadPage(domain::PageModel(0, LocalUrl(TheEnv().code_dir + QStringLiteral("/pages/custom/index.html")),
                                   QString(), QString(), QString(), domain::kPageBuiltIn));
  WaitLoaded(view.get());
  LogUntil(view.get(), 2);
  // The view was loaded anew and its early call posted records of its own; these must not be taken
  // for the custom request.
  runner_.targets.received.clear();
  Eval(view.get(), QStringLiteral("log = []; call({type: 'custom', command: 'getAboutPageData', data: '{}'}, 'c');"));
  ASSERT_TRUE(WaitUntil([&] { return !runner_.targets.received.empty(); }));
  const VelTorBridgeModel kept = runner_.targets.received.back().record;
  runner_.targets.received.clear();
  EXPECT_EQ(kept.command, QStringLiteral("getAboutPageData"));
  // Still empty: for a custom request the page hears nothing, not even an ok, until the receiver
  // answers.
  EXPECT_EQ(Log(view.get()), QStringLiteral("[]"));
  kept.routerCallback->Success(QStringLiteral(R"({"name":"vtapp1"})"));
  // A query takes one answer, so this second one must not reach the page.
  kept.routerCallback->Success(QStringLiteral("again"));
  EXPECT_EQ(LogUntil(view.get(), 1), QStringLiteral(R"(["ok:c:{\"name\":\"vtapp1\"}"])"));
}

TEST_F(BridgePageTest, ForgedRoutingTagsAreClearedOnBothRoads) {
  auto view = Open(domain::kPageNormal, QStringLiteral("forged"));
  LogUntil(view.get(), 2);
  runner_.targets.received.clear();
  Eval(view.get(), QStringLiteral("call({type: 'publish', extraCommand: '__execute_service_bridge', "
                                  "paramsString: 'log.push(1)'}, 'p'); sync({C: 'echo', paramsString: '{}', "
                                  "extraCommand: '__execute_js_bridge', callbackId: 3});"));
  // Two records are expected: the published message and the callback script of the echo call.
  ASSERT_TRUE(WaitUntil([&] { return runner_.targets.received.size() >= 2; }));
  for (const auto& received : runner_.targets.received) {
    // Only the published message is looked at. The callback script of the echo call carries a
    // routing tag by right, set by the command chain, so a check on all records would be wrong.
    if (received.slot == QLatin1String("OnViewMessage") && received.record.type == QLatin1String("publish")) {
      EXPECT_TRUE(received.record.extraCommand.isEmpty());
      EXPECT_EQ(received.record.pageModel.id, view->page_model_->id);
    }
  }
  // Had the forged tag been kept, the text "log.push(1)" could have been run as a script and left
  // the number 1 in the log.
  EXPECT_EQ(Eval(view.get(), QStringLiteral("log.indexOf(1)")).toInt(), -1);
}

TEST_F(BridgePageTest, SameOriginFrameIsAnsweredCrossOriginFrameIsRefused) {
  LoopbackServer server;
  const QByteArray child = R"(<script>
    VelTorExecuteCommandAsync({request: JSON.stringify({type: 'invoke', C: 'echo', paramsString: '{}', callbackId: 1}),
      onSuccess: function (r) { parent.postMessage('child ok ' + r, '*'); },
      onFailure: function (c, m) { parent.postMessage('child fail ' + c, '*'); }});
    </script>)";
  // The same child document is served from the loopback server and from the applet's folder, so
  // the two frames differ only in their origin, and the different answers can come only from that.
  server.Serve("/child.html", child);
  WriteFile(TheEnv().code_dir + QStringLiteral("/pages/frames/child.html"), child);
  const QByteArray frames = "<iframe src='child.html'></iframe><iframe src='" + server.Url("/child.html").toUtf8() +
                            "'></iframe><script>addEventListener('message', function (e) {"
                            " if (typeof e.data === 'string') log.push(e.data); });</script>";
  // The flattened copy lives next to the page, so the relative child address resolves.
  WriteFile(TheEnv().code_dir + QStringLiteral("/child.html"), child);
  auto view = Open(domain::kPageNormal, QStringLiteral("frames"), Harness(frames));
  const QString log = LogUntil(view.get(), 5);
  // Looks for each message separately, because the two frames load in no fixed order.
  EXPECT_TRUE(log.contains(QStringLiteral("child ok ok"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("child fail 403"))) << log.toStdString();
}

TEST_F(BridgePageTest, RemoteDocumentInAnAppletViewGetsNoBridge) {
  LoopbackServer server;
  server.Serve("/remote.html", Harness());
  auto view = Open(domain::kPageNormal, QStringLiteral("remote"));
  LogUntil(view.get(), 2);
  // Goes through the page object itself, as a redirect or a link would, so the view keeps its
  // applet kind while its document becomes a remote one.
  view->client()->load(QUrl(server.Url(QStringLiteral("/remote.html"))));
  ASSERT_TRUE(WaitLoaded(view.get()));
  // The harness is the same as in the applet page, and the new document starts with a fresh log.
  // Its early call must end in the 403 failure and no callback script may run.
  EXPECT_EQ(LogUntil(view.get(), 1), QStringLiteral(R"(["fail:1:403:{\"errMsg\":\"forbidden\"}"])"));
  // A refused prompt gives null, as a dismissed dialog does.
  EXPECT_TRUE(Eval(view.get(), QStringLiteral("sync({C: 'sync', paramsString: '{}'}) === null")).toBool());
}

TEST_F(BridgePageTest, WebPageViewUsesTheWebCallbackAndNoPrompt) {
  LoopbackServer server;
  server.Serve("/h5.html", Harness());
  // The same kind of server address that is refused in an applet view is served here, because this
  // view was opened for a web page. The callback goes through webInvokeCallbackHandler, seen as
  // "web:" in the log.
  auto view = OpenView(domain::kPageWebView, server.Url(QStringLiteral("/h5.html")));
  EXPECT_EQ(LogUntil(view.get(), 2), QStringLiteral(R"(["web:1:{\"a\":1,\"errMsg\":\"echo:ok \"}","ok:1:ok"])"));
  EXPECT_TRUE(Eval(view.get(), QStringLiteral("sync({C: 'sync', paramsString: '{}'}) === null")).toBool());
}

// Writes the bridge's own query message straight to the channel transport of the document,
// skipping the shim, and keeps the channel's reply (or "no channel") in window.said.
QString RawChannelWrite(const QString& text) {
  // The message names the method by its index, so it is looked up by signature. The types must
  // match the declaration exactly; otherwise indexOfMethod returns -1 and the message reaches no
  // method.
  const int query = webview::BridgeChannel::staticMetaObject.indexOfMethod("query(QString,double,QString,bool,bool)");
  // The transport may come after the document, so the script tries again up to 40 times, 25 ms
  // apart, about one second in all. Id 77 picks out the reply to this message; other replies go on
  // to the handler that was there before. The five arguments follow the order of the signature
  // above. The text is filled in last, so a "%1" inside it would not be replaced.
  return QStringLiteral(R"((function attempt(tries) {
      if (typeof qt === 'object' && qt.webChannelTransport) {
        const transport = qt.webChannelTransport, before = transport.onmessage;
        transport.onmessage = function (m) {
          const reply = JSON.parse(m.data);
          if (reply.id === 77) window.said = JSON.stringify(reply.data); else if (before) before(m);
        };
        transport.send(JSON.stringify({type: 6, object: 'veltorBridge', method: %1, id: 77,
          args: ['t', 1, JSON.stringify({type: 'publish', paramsString: %2}), false, true]}));
      } else if (tries < 40) {
        setTimeout(function () { attempt(tries + 1); }, 25);
      } else {
        window.said = 'no channel';
      }
    })(0); 1)")
      .arg(query)
      .arg(util::ScriptLiteral::Text(text));
}

TEST_F(BridgePageTest, ARemoteDocumentWritingToTheChannelDirectlyIsRefused) {
  const auto seen = [&](const char* text) {
    for (const auto& received : runner_.targets.received) {
      if (received.record.paramsString == QLatin1String(text)) return true;
    }
    return false;
  };
  // window.said belongs to the document, so after a navigation it starts empty and the reply given
  // to the previous document cannot be read by mistake.
  const auto said = [&](webview::VelTorWebView* view) {
    QString text;
    WaitUntil([&] {
      text = Eval(view, QStringLiteral("window.said || ''")).toString();
      return !text.isEmpty();
    });
    return text;
  };
  auto view = Open(domain::kPageNormal, QStringLiteral("rawwrite"));
  LogUntil(view.get(), 2);
  // The road exists: the applet's own document writing the raw message is served.
  Eval(view.get(), RawChannelWrite(QStringLiteral("from applet")));
  const QString applet_said = said(view.get());
  // This half is the control: if the raw road did not work even for the applet's page, a refusal
  // of the remote page would prove nothing.
  EXPECT_NE(applet_said, QStringLiteral("no channel"));
  EXPECT_TRUE(WaitUntil([&] { return seen("from applet"); }));

  // A remote document shown in the same view has the transport too; the bridge hears the
  // write and refuses it.
  LoopbackServer server;
  server.Serve("/raw.html", "<p>remote</p>");
  view->client()->load(QUrl(server.Url(QStringLiteral("/raw.html"))));
  ASSERT_TRUE(WaitLoaded(view.get()));
  Eval(view.get(), RawChannelWrite(QStringLiteral("from remote")));
  const QString remote_said = said(view.get());
  EXPECT_TRUE(remote_said.contains(QStringLiteral("403"))) << remote_said.toStdString();
  // Besides the 403 in the reply, no receiver may have got the message: the refusal must come
  // before the record is posted.
  EXPECT_FALSE(seen("from remote"));
}

TEST_F(BridgePageTest, ADocumentGetsTheRightsOfItsOwnAddressOnlyAcrossNavigations) {
  LoopbackServer server;
  server.Serve("/remote.html", "<p>remote</p>");
  const QUrl remote(server.Url(QStringLiteral("/remote.html")));
  auto view = Open(domain::kPageNormal, QStringLiteral("leaving"));
  LogUntil(view.get(), 2);
  webview::VelTorWebClient* client = view->client();
  // Kept for the way back, and to check at the end that the step in the history arrived at this
  // very address.
  const QUrl local = client->url();
  auto* bridge = qobject_cast<webview::BridgeChannel*>(
      client->webChannel()->registeredObjects().value(QStringLiteral("veltorBridge")));
  ASSERT_NE(bridge, nullptr);
  // A call of the main frame's document, as the page's channel delivers it.
  const auto ask = [&] {
    const QString reply =
        bridge->query(QStringLiteral("t"), 1, QStringLiteral(R"({"type":"invoke","C":"echo","paramsString":"{}"})"),
                      false, true);
    // [answer, items...]; the answer is [ok, code, text].
    const nlohmann::json answer = nlohmann::json::parse(reply.toStdString(), nullptr, false).at(0);
    // Reduces the answer to "ok" or to its code as text, such as "403", so that it can be compared
    // directly.
    return answer.at(0).get<bool>() ? QStringLiteral("ok") : QString::number(answer.at(1).get<int>());
  };
  // Starts a navigation and asks on the first turn of the event loop at which the history's
  // current entry is no longer the shown address while url() still is: the engine moves url()
  // a turn after the next document arrived, and the history to the target of a step back
  // from the step's start.
  const auto ask_between = [&](const std::function<void()>& navigate) {
    const QUrl before = client->url();
    QString answer;
    // A timer with interval 0 fires once per turn of the event loop, which is fine enough to catch
    // the short time between the two changes.
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
      const QUrl entry = client->history()->itemAt(client->history()->currentItemIndex()).url();
      // Asks once, on the first turn where url() and the history disagree. If that moment never
      // came, the answer stays empty and the caller's comparison with "403" fails, so a missed
      // moment cannot pass for a refusal.
      if (answer.isEmpty() && client->url() == before && entry != before) answer = ask();
    });
    // Started before the navigation, so that no turn after it goes by unseen. It fires while
    // WaitLoaded runs the event loop and ends with this function.
    turn.start(0);
    navigate();
    EXPECT_TRUE(WaitLoaded(view.get()));
    return answer;
  };
  EXPECT_EQ(ask(), QStringLiteral("ok"));

  // The host loads a remote page: it runs before url() names it.
  EXPECT_EQ(ask_between([&] { client->load(remote); }), QStringLiteral("403"));
  // Now url() and the history both name the remote page, and the refusal must hold in the settled
  // state too.
  EXPECT_EQ(ask(), QStringLiteral("403"));
  // The rights are not lost for good: once the applet's document is back, the same bridge object
  // serves it again.
  client->load(local);
  ASSERT_TRUE(WaitLoaded(view.get()));
  EXPECT_EQ(ask(), QStringLiteral("ok"));
  // The applet page follows a link to it.
  EXPECT_EQ(ask_between([&] {
              client->runJavaScript(QStringLiteral("location.href = %1;").arg(util::ScriptLiteral::Text(remote.toString())));
            }),
            QStringLiteral("403"));
  // A step back to the applet page (to its entry: the engine's back step skips entries left
  // without a user's gesture): the remote page runs until the applet page arrives.
  QWebEngineHistory* entries = client->history();
  // The history holds applet page, remote page, applet page, remote page, with the last one
  // current, so one entry back is the applet page loaded above. Here the history already names the
  // applet while the remote document still runs; trusting the history alone would give that
  // document the applet's rights.
  EXPECT_EQ(ask_between([&] { entries->goToItem(entries->itemAt(entries->currentItemIndex() - 1)); }),
            QStringLiteral("403"));
  EXPECT_EQ(client->url(), local);
  EXPECT_EQ(ask(), QStringLiteral("ok"));
}

}  // namespace
}  // namespace page_test
