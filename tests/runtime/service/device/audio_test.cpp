// Background and inner audio, and the recorder, against a private PulseAudio server: a WAV
// file the test writes, the players' events in order, and recordings of a sine source.
#include <gtest/gtest.h>

#include <QtEndian>
#include <QRegularExpression>
#include <cmath>

#include "device_test_bed.h"
#include "private_pulse.h"
#include "service/audio_inputs.h"
#include "service/audio_service.h"
#include "service/record_service.h"
#include "service/wav_writer.h"

namespace device_test {
namespace {

using veltor::service::AudioInputs;
using veltor::service::AudioService;
using veltor::service::RecordService;
using veltor::service::WavWriter;

// A mono 16-bit 44.1 kHz sine tone of the given length.
QByteArray ToneWav(double seconds) {
  // For 3 seconds this gives 132300 samples and, at two bytes each, 264600 bytes of PCM.
  const int rate = 44100;
  const int samples = static_cast<int>(seconds * rate);
  QByteArray pcm(samples * 2, '\0');
  // A 440 Hz tone with a peak of 8000, about a quarter of the 16-bit range, so the cast cannot
  // overflow.
  for (int i = 0; i < samples; ++i) {
    qToLittleEndian(static_cast<qint16>(8000 * std::sin(2 * M_PI * 440 * i / rate)), pcm.data() + 2 * i);
  }
  return WavWriter::Header(rate, 1, pcm.size()) + pcm;
}

// The parameters travel as JSON text, so the service parses them itself and the tests can send
// wrongly typed values.
VelTorBridgeModel Request(const Json& params) {
  VelTorBridgeModel request;
  request.paramsString = QString::fromStdString(params.dump());
  return request;
}

// Each test gets its own applet root and service page, while the audio service is a singleton.
// Contexts therefore outlive a test unless it destroys them, and the tests use different context
// ids.
class AudioTest : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running. The 0.6 s tone is for playing to the
  // end; the 3 s one leaves time to seek and pause.
  void SetUp() override {
    if (!PrivatePulse::Get().Ready()) GTEST_SKIP() << PrivatePulse::Get().Error().toStdString();
    root_.Write(root_.Local("usr/tone.wav"), ToneWav(0.6));
    root_.Write(root_.Local("usr/long.wav"), ToneWav(3));
  }

  void Inner(const Json& params) { AudioService::GetInstance().InnerAudio(Request(params)); }
  // The inner-audio events of one context, as method names.
  QStringList InnerMethods(int id) const {
    QStringList methods;
    for (const Json& event : page_.Of("onInnerAudio")) {
      // The default -999 is no id used here, so an event without an id, such as "onSeeking", is
      // left out instead of throwing.
      if (event.value("innerAudioContextId", -999) == id) methods << QString::fromStdString(event["method"].get<std::string>());
    }
    return methods;
  }
  // qWaitFor keeps processing events while it waits; the players' signals could not arrive during
  // a plain sleep.
  bool WaitFor(const std::function<bool()>& done, int ms = kWaitMs) { return QTest::qWaitFor(done, ms); }

  AppletRoot root_;
  FakeServicePage page_;
};

// Whether `needles` occur in `list` in that order (other items between them).
bool InOrder(const QStringList& list, const QStringList& needles) {
  // One pass with a cursor: for the list onCanplay, onTimeUpdate, onPlay, onEnded and the needles
  // onCanplay, onPlay, onEnded, `at` goes 1, 1, 2, 3 and the result is true. Empty needles always
  // match.
  int at = 0;
  for (const QString& item : list) {
    if (at < needles.size() && item == needles[at]) ++at;
  }
  return at == needles.size();
}

TEST_F(AudioTest, InnerAudioAutoplaysToTheEndAndLoops) {
  Inner({{"method", "create"}, {"innerAudioContextId", 1}});
  // With "isPlayMethod" false the request carries the source and its options; with true, as in the
  // next test, it starts what is already loaded.
  Inner({{"method", "play"}, {"innerAudioContextId", 1},
         {"data", {{"isPlayMethod", false}, {"src", "velfile://usr/tone.wav"}, {"autoplay", true}, {"volume", 0.5}}}});
  ASSERT_TRUE(WaitFor([&] { return InnerMethods(1).contains("onEnded"); })) << InnerMethods(1).join(",").toStdString();
  EXPECT_TRUE(InOrder(InnerMethods(1), {"onCanplay", "onPlay", "onEnded"})) << InnerMethods(1).join(",").toStdString();
  const auto context = AudioService::GetInstance().FindInnerAudio(1);
  ASSERT_TRUE(context);
  // The request's volume runs from 0 to 1 and the player's from 0 to 100, so 0.5 becomes 50.
  EXPECT_EQ(context->player()->volume(), 50);

  // With "loop" the end starts it again from "startTime": playing, back at the start, loaded
  // anew. How soon the next round ends is up to the sound server's clock, which under load can
  // stand still for a while, so the test stops at the restart.
  Inner({{"method", "create"}, {"innerAudioContextId", 2}});
  // The flags come as a number and as a string here, and both have to count as true.
  Inner({{"method", "play"}, {"innerAudioContextId", 2},
         {"data", {{"isPlayMethod", false}, {"src", "velfile://usr/tone.wav"}, {"autoplay", 1}, {"loop", "1"}, {"startTime", 0.2}}}});
  ASSERT_TRUE(WaitFor([&] { return InnerMethods(2).contains("onEnded"); })) << InnerMethods(2).join(",").toStdString();
  const auto looped = AudioService::GetInstance().FindInnerAudio(2);
  ASSERT_TRUE(looped);
  // Cuts the list at the first "onEnded", since the "onCanplay" of the first round would otherwise
  // satisfy the wait at once. The assertion above ensures that the event is there.
  const auto after_end = [&] { return InnerMethods(2).mid(InnerMethods(2).indexOf("onEnded")); };
  ASSERT_TRUE(WaitFor([&] {
    return after_end().contains("onCanplay") && looped->player()->state() == QMediaPlayer::PlayingState;
  })) << InnerMethods(2).join(",").toStdString();
  // "startTime" is in seconds and position() in milliseconds: 0.2 gives the lower bound of 200,
  // and the tone's length of 0.6 s gives the upper bound.
  EXPECT_GE(looped->player()->position(), 200);
  EXPECT_LT(looped->player()->position(), 600);
  // A restart by looping must not be reported to the page as a stop.
  EXPECT_FALSE(after_end().contains("onStop"));
  Inner({{"method", "stop"}, {"innerAudioContextId", 2}});
  EXPECT_TRUE(WaitFor([&] { return InnerMethods(2).endsWith("onStop"); }));
  Inner({{"method", "destroy"}, {"innerAudioContextId", 1}});
  Inner({{"method", "destroy"}, {"innerAudioContextId", 2}});
  EXPECT_FALSE(AudioService::GetInstance().FindInnerAudio(1));
}

TEST_F(AudioTest, InnerAudioSeekPauseAndRefusals) {
  Inner({{"method", "create"}, {"innerAudioContextId", 3}});
  Inner({{"method", "play"}, {"innerAudioContextId", 3}, {"data", {{"isPlayMethod", false}, {"src", "velfile://usr/long.wav"}}}});
  ASSERT_TRUE(WaitFor([&] { return InnerMethods(3).contains("onCanplay"); }));
  EXPECT_FALSE(InnerMethods(3).contains("onPlay"));  // no autoplay
  Inner({{"method", "play"}, {"innerAudioContextId", 3}, {"data", {{"isPlayMethod", true}}}});
  ASSERT_TRUE(WaitFor([&] { return InnerMethods(3).contains("onPlay"); }));
  Inner({{"method", "seek"}, {"innerAudioContextId", 3}, {"data", {{"position", 2}}}});
  // Read without waiting: "onSeeking" has to be sent within the seek call itself, while "onSeeked"
  // follows later.
  const std::vector<Json> all = page_.Of("onInnerAudio");
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), (Json{{"method", "onSeeking"}, {"data", Json::object()}}));  // the one event without the id
  ASSERT_TRUE(WaitFor([&] { return InnerMethods(3).contains("onSeeked"); })) << InnerMethods(3).join(",").toStdString();
  Inner({{"method", "pause"}, {"innerAudioContextId", 3}});
  ASSERT_TRUE(WaitFor([&] { return InnerMethods(3).contains("onPause"); }));
  Inner({{"method", "destroy"}, {"innerAudioContextId", 3}});

  // Collects the data of one context's errors in the order sent, so the checks below cover both
  // their number and their sequence.
  const auto errors = [&](int id) {
    std::vector<Json> found;
    for (const Json& event : page_.Of("onInnerAudio")) {
      if (event.value("innerAudioContextId", -999) == id && event["method"] == "onError") found.push_back(event["data"]);
    }
    return found;
  };
  // The second create is refused but leaves the first context usable. The string "false" is no
  // valid "isPlayMethod", id 5 was never created, and a bare system path is no valid source. All
  // four errors are expected without a wait.
  Inner({{"method", "create"}, {"innerAudioContextId", 4}});
  Inner({{"method", "create"}, {"innerAudioContextId", 4}});
  Inner({{"method", "play"}, {"innerAudioContextId", 4}, {"data", {{"isPlayMethod", "false"}}}});
  Inner({{"method", "pause"}, {"innerAudioContextId", 5}});
  Inner({{"method", "play"}, {"innerAudioContextId", 4}, {"data", {{"isPlayMethod", false}, {"src", "/etc/hostname"}}}});
  EXPECT_EQ(errors(4), (std::vector<Json>{{{"errMsg", "innerAudioContextId duplicated"}, {"errCode", 10001}},
                                         {{"errMsg", "play param error"}, {"errCode", 10001}},
                                         {{"errMsg", "invalid audio source"}, {"errCode", 10003}}}));
  EXPECT_EQ(errors(5), (std::vector<Json>{{{"errMsg", "innerAudioContextId not found"}, {"errCode", 10001}}}));
  // A source the player cannot read is reported by the player.
  Inner({{"method", "play"}, {"innerAudioContextId", 4}, {"data", {{"isPlayMethod", false}, {"src", "velfile://usr/none.wav"}}}});
  // Three errors are there already, so the player's own, which comes asynchronously, is the
  // fourth.
  ASSERT_TRUE(WaitFor([&] { return errors(4).size() == 4; }));
  EXPECT_EQ(errors(4).back()["errCode"], 10003);
  Inner({{"method", "destroy"}, {"innerAudioContextId", 4}});
}

TEST_F(AudioTest, BackgroundPlayerCommandsAndEvents) {
  AudioService& audio = AudioService::GetInstance();
  const auto methods = [&] { return page_.Methods("backgroundAudioEvent"); };
  audio.BackgroundAudioManager(Request({{"cname", "play"}, {"data", {{"src", "velfile://usr/long.wav"}, {"volume", 0.29}, {"playbackRate", 1.5}}}}));
  ASSERT_TRUE(WaitFor([&] { return methods().contains("onPlay"); })) << methods().join(",").toStdString();
  // 0.29 * 100 is slightly below 29 in floating point and is truncated, hence 28. The rate of 1.5
  // asked for leaves the player at 1.0.
  EXPECT_EQ(audio.background_player()->volume(), 28);
  EXPECT_EQ(audio.background_player()->playbackRate(), 1.0);
  audio.BackgroundAudioManager(Request({{"cname", "seek"}, {"data", {{"currentTime", 1.5}}}}));
  // The seek reports its target at once, so the last event is already this one and not a periodic
  // time update.
  const Json seek = page_.Of("backgroundAudioEvent").back();
  EXPECT_EQ(seek["method"], "onTimeUpdate");
  EXPECT_EQ(seek["data"]["currentTime"], 1.5);
  audio.BackgroundAudioManager(Request({{"cname", "pause"}}));
  ASSERT_TRUE(WaitFor([&] { return methods().contains("onPause"); }));
  // The same source resumes a paused player; its other options play no part then.
  audio.BackgroundAudioManager(Request({{"cname", "play"}, {"data", {{"src", "velfile://usr/long.wav"}, {"volume", 1}}}}));
  // The first "onPlay" is still in the list, so only a second one shows the resume.
  ASSERT_TRUE(WaitFor([&] { return methods().count("onPlay") >= 2; }));
  EXPECT_EQ(audio.background_player()->volume(), 28);
  // No stop is sent: the rest of the 3 s tone has to play out, and the end is reported as
  // "onStop". The wait has its own limit of 15 s.
  ASSERT_TRUE(WaitFor([&] { return methods().contains("onStop"); }, 15000)) << methods().join(",").toStdString();
  EXPECT_TRUE(methods().contains("onTimeUpdate"));

  audio.BackgroundAudioManager(Request({{"cname", "play"}, {"data", {{"src", "file:///etc/hostname"}}}}));
  EXPECT_EQ(methods().back(), "onError");
  audio.BackgroundAudioManager(Request({{"cname", "stop"}}));
  // Nothing is checked for this request or the stop before it, except that the calls return and
  // the service still answers.
  audio.BackgroundAudioManager(Request({{"cname", "play"}, {"data", "not an object"}}));
  EXPECT_EQ(audio.GetAudioSources().data, (Json{{"audioSources", {"auto"}}}));
}

// An empty list and a null default device, so that neither way of looking for an input finds one.
class NoAudioInputs : public AudioInputs {
 public:
  QList<QAudioDeviceInfo> Devices() override { return {}; }
  QAudioDeviceInfo Default() override { return QAudioDeviceInfo(); }
};

// Inherits the set-up of AudioTest, and with it the skip when the sound server is not ready.
class RecorderTest : public AudioTest {
 protected:
  QStringList Methods() const { return page_.Methods("onRecorderManager"); }
  QStringList ErrorTexts() const {
    QStringList texts;
    for (const Json& event : page_.Of("onRecorderManager")) {
      // The data of a recorder error is a string that holds JSON text, not an object, so it is
      // read and compared as text.
      if (event["method"] == "onError") texts << QString::fromStdString(event["data"].get<std::string>());
    }
    return texts;
  }
  // Gives the data of the first "onStop", or null when there is none, which the is_object() check
  // in the test turns into a plain failure.
  Json StopEvent() const {
    for (const Json& event : page_.Of("onRecorderManager")) {
      if (event["method"] == "onStop") return event["data"];
    }
    return nullptr;
  }
  // The byte count of each frame script the service page ran.
  std::vector<int> FrameSizes() const {
    std::vector<int> sizes;
    // The script writes each byte as a hex literal, so [0x00,0xab,0x10] counts as 3.
    for (const QString& script : page_.scripts) sizes.push_back(script.count(QStringLiteral("0x")));
    return sizes;
  }
  // One recorder serves the whole process, so each test has to leave it stopped for the next one's
  // Start to succeed.
  RecordService& recorder_ = RecordService::GetInstance();
};

TEST_F(RecorderTest, FramesAndTheFileOfASineRecording) {
  // "frameSize" counts units of 1024 bytes, so 1 makes every full frame 1024 bytes.
  recorder_.Start(Json{{"frameSize", 1}, {"numberOfChannels", 1}});
  ASSERT_EQ(Methods(), QStringList{"onStart"}) << ErrorTexts().join(",").toStdString();
  ASSERT_TRUE(WaitFor([&] { return FrameSizes().size() >= 3; }));
  recorder_.Stop();
  const Json stop = StopEvent();
  ASSERT_TRUE(stop.is_object());
  const std::vector<int> sizes = FrameSizes();
  // The last frame holds what was left at the stop and may be shorter. Writing i + 1 < size() also
  // avoids the unsigned wrap that size() - 1 would have on an empty list.
  for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 1024) << i;
  EXPECT_LE(sizes.back(), 1024);
  const std::vector<Json> frames = page_.Of("onRecorderManager");
  int last_frames = 0;
  for (const Json& event : frames) {
    if (event["method"] == "onFrameRecorded") last_frames += event["data"]["isLastFrame"].get<bool>() ? 1 : 0;
  }
  // Exactly one frame may carry the flag, since a page uses it to tell that the data is complete.
  EXPECT_EQ(last_frames, 1);
  EXPECT_EQ(Methods().back(), "onStop");
  EXPECT_TRUE(page_.scripts.front().contains("window['desktop_audio_buffer_"));

  // The file: "audio_<ms>" in tmp, a WAV header that matches its bytes, every frame's bytes.
  const QString path = QString::fromStdString(stop["tempFilePath"].get<std::string>());
  ASSERT_TRUE(QRegularExpression("^velfile://tmp/audio_\\d+$").match(path).hasMatch()) << path.toStdString();
  const QByteArray file = root_.Read(root_.Local(path.mid(10)));
  ASSERT_GT(file.size(), 44);
  EXPECT_EQ(stop["fileSize"], file.size());
  EXPECT_EQ(file.left(4), "RIFF");
  // In a 44-byte WAV header the RIFF size at offset 4 leaves out the first 8 bytes, and the data
  // size at offset 40 leaves out the whole header. Offsets 22, 24 and 34 hold channels, sample
  // rate and bits per sample.
  EXPECT_EQ(qFromLittleEndian<quint32>(file.constData() + 4), quint32(file.size() - 8));
  EXPECT_EQ(qFromLittleEndian<quint32>(file.constData() + 40), quint32(file.size() - 44));
  EXPECT_EQ(qFromLittleEndian<quint16>(file.constData() + 22), 1);  // one channel
  EXPECT_EQ(qFromLittleEndian<quint16>(file.constData() + 34), 16);
  int total = 0;
  for (int size : sizes) total += size;
  // The frames sent to the page and the body of the file must add up to the same number of bytes,
  // so nothing is lost at the stop.
  EXPECT_EQ(total, file.size() - 44);
  const int rate = static_cast<int>(qFromLittleEndian<quint32>(file.constData() + 24));
  // One mono 16-bit sample takes two bytes: at 44100 Hz, 88200 bytes are 1000 ms. The product is
  // taken in 64 bits because a body of over about 2.1 MB would overflow an int.
  EXPECT_EQ(stop["duration"], (file.size() - 44) * int64_t(1000) / (rate * 2));
  // The sine is not silence.
  int loud = 0;
  // Starts after the header and steps by whole samples; i + 1 < size() keeps the two-byte read
  // inside the file.
  for (int i = 44; i + 1 < file.size(); i += 2) loud += std::abs(qFromLittleEndian<qint16>(file.constData() + i)) > 1000 ? 1 : 0;
  EXPECT_GT(loud, 0);
}

TEST_F(RecorderTest, DurationLimitStatesAndRefusals) {
  // The limit is 300 ms, given as a string. The second Start fails as one is running, Resume fails
  // as nothing is paused, the first Pause works and the second fails, and Resume then lets the
  // recording run on.
  recorder_.Start(Json{{"duration", "300"}});
  recorder_.Start(Json::object());
  recorder_.Resume();
  recorder_.Pause();
  recorder_.Pause();
  recorder_.PauseIfRecording();  // paused already: nothing
  recorder_.Resume();
  // Nobody calls Stop here, so the "onStop" comes from the duration limit.
  ASSERT_TRUE(WaitFor([&] { return Methods().contains("onStop"); }));
  EXPECT_EQ(Methods(), (QStringList{"onStart", "onError", "onError", "onPause", "onError", "onResume", "onStop"}));
  EXPECT_EQ(ErrorTexts(), (QStringList{R"({"errMsg":"operateRecorder:fail:is recording or paused"})",
                                       R"({"errMsg":"operateRecorder:fail:not paused"})",
                                       R"({"errMsg":"operateRecorder:fail:not recording"})"}));
  EXPECT_GE(StopEvent()["duration"].get<int64_t>(), 300);
  EXPECT_TRUE(page_.scripts.isEmpty());  // no frames were asked for
  recorder_.Stop();
  recorder_.PauseIfRecording();
  EXPECT_EQ(ErrorTexts().back(), R"({"errMsg":"operateRecorder:fail:recorder not start"})");
  // Seven events came before; Stop on a stopped recorder adds one error and PauseIfRecording adds
  // nothing, which makes 8.
  EXPECT_EQ(Methods().size(), 8);
}

TEST_F(RecorderTest, WithoutAnInputNothingStarts) {
  Installed<AudioInputs, NoAudioInputs> none;
  recorder_.Start(Json::object());
  EXPECT_EQ(Methods(), QStringList{"onError"});
  EXPECT_EQ(ErrorTexts(), QStringList{R"({"errMsg":"operateRecorder:fail:audioInputs is empty"})"});
  // A refused start must not leave the recorder half started, or the next Start would be refused
  // as well.
  EXPECT_EQ(recorder_.state(), RecordService::kStopped);
  recorder_.SendError(R"({"errMsg":"operateRecorder:fail:auth denied","errno":103})");
  EXPECT_EQ(page_.Of("onRecorderManager").back(),
            (Json{{"method", "onError"}, {"data", R"({"errMsg":"operateRecorder:fail:auth denied","errno":103})"}}));
}

// The private server goes when the binary's tests are done, while the application still runs.
class PulseEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { PrivatePulse::Get().Stop(); }
};
// The initialiser registers the environment before main runs, hence before RUN_ALL_TESTS.
// GoogleTest takes ownership of the object, so it must not be deleted here; the variable exists
// only to have an initialiser.
[[maybe_unused]] auto* const kPulseEnvironment = ::testing::AddGlobalTestEnvironment(new PulseEnvironment);

// A plain TEST without the fixture, so it runs even when the sound server is not available.
TEST(RecorderFrames, ScriptLeavesTheBytesInAGlobal) {
  // The length 3 is passed explicitly because the first byte is zero and would otherwise end the
  // string.
  EXPECT_EQ(RecordService::FrameScript("desktop_audio_buffer_7", QByteArray("\x00\xab\x10", 3)),
            "\n\n      (() => {\n        let buffer = new Uint8Array([0x00,0xab,0x10]).buffer;\n"
            "        window['desktop_audio_buffer_7'] = buffer;\n      })();\n\n    ");
}

}  // namespace
}  // namespace device_test
