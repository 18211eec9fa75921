/*
 * Exercises method channels over an in-process messenger, with one channel on the application end
 * and one on the host end. A call is encoded, delivered through the event loop to the handler on
 * the other end, and answered through a MethodReply that travels back the same way. The tests
 * therefore have to run the loop, through AwaitWithin, processEvents or a QEventLoop, before they
 * look at a result. They also cover replies that are missing, repeated, sent from another thread,
 * undecodable or too late.
 */
#include "codec/method_channel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <memory>
#include <thread>

#include "codec/in_process_messenger.h"
#include "support/await_within.h"

namespace yunfan {
namespace {

using testing::AwaitWithin;

constexpr char kChannel[] = "vpn_client/windows_vpn";

// Both channels share one name, which is what pairs them across the messenger's two ends.
class MethodChannelTest : public ::testing::Test {
 protected:
  // Declared first because both channels are built from its ends; members are destroyed in
  // reverse, so it also outlives them.
  InProcessMessenger messenger_;
  MethodChannel application_{messenger_.application(), kChannel};
  MethodChannel host_{messenger_.host(), kChannel};
};

TEST_F(MethodChannelTest, DeliversCallsAndAnswersFromApplicationToHost) {
  MethodCall received;
  host_.SetMethodCallHandler([&](MethodCall call, MethodReply reply) {
    received = call;
    reply.Success(EncodableMap{{"requestedPermission", false}});
  });

  // AwaitWithin yields an empty optional when no answer comes in time, so the result is checked
  // before it is dereferenced.
  const auto result = AwaitWithin(application_.Invoke("prepareVpn", EncodableList{1, "x"}));

  ASSERT_TRUE(result);
  EXPECT_EQ(received.method, "prepareVpn");
  EXPECT_EQ(received.arguments, EncodableValue(EncodableList{1, "x"}));
  EXPECT_EQ(*result, MethodResult::Success(EncodableMap{{"requestedPermission", false}}));
}

TEST_F(MethodChannelTest, DeliversCallsFromHostToApplicationWithoutReply) {
  std::optional<MethodCall> received;
  application_.SetMethodCallHandler([&](MethodCall call, MethodReply reply) {
    received = std::move(call);
    reply.Success();
  });

  // No reply callback and no arguments are given; the handler then sees null arguments.
  host_.InvokeMethod("trayConnect");
  EXPECT_FALSE(received) << "delivery must wait for the event loop";

  // One pass of the event loop is enough to deliver the queued call.
  QCoreApplication::processEvents();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->method, "trayConnect");
  EXPECT_TRUE(received->arguments.IsNull());
}

TEST_F(MethodChannelTest, CarriesErrorRepliesWhole) {
  // The details are a string of digits and must arrive as a string, not be turned into a number.
  host_.SetMethodCallHandler([](MethodCall, MethodReply reply) {
    reply.Error("mihomo_exited", "Mihomo exited during startup.", "3221225781");
  });

  const auto result = AwaitWithin(application_.Invoke("connectReality"));

  ASSERT_TRUE(result);
  EXPECT_TRUE(result->IsError());
  EXPECT_EQ(result->error_code(), "mihomo_exited");
  EXPECT_EQ(result->error_message(), "Mihomo exited during startup.");
  EXPECT_EQ(result->error_details(), EncodableValue("3221225781"));
}

TEST_F(MethodChannelTest, AnswersNotImplementedWhereNoHandlerAnswers) {
  // The host end has no handler under this second name, so the call must still be answered rather
  // than left waiting.
  MethodChannel other_channel(messenger_.application(), "vpn_client/vpn");
  auto no_handler = AwaitWithin(other_channel.Invoke("getTunnelRecoveryRequired"));
  ASSERT_TRUE(no_handler);
  EXPECT_TRUE(no_handler->IsNotImplemented());

  host_.SetMethodCallHandler([](MethodCall call, MethodReply reply) {
    if (call.method == "getTunnelState") return reply.Success("idle");
    reply.NotImplemented();
  });
  auto unknown_method = AwaitWithin(application_.Invoke("frobnicate"));
  ASSERT_TRUE(unknown_method);
  EXPECT_TRUE(unknown_method->IsNotImplemented());

  // Destroying an unused MethodReply has to answer for it, otherwise the caller would wait
  // forever.
  host_.SetMethodCallHandler([](MethodCall, MethodReply) {});  // drops the reply
  auto dropped = AwaitWithin(application_.Invoke("getTunnelState"));
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(dropped->IsNotImplemented());

  // A null handler unregisters the previous one, which returns the channel to the state of having
  // no handler.
  host_.SetMethodCallHandler(nullptr);
  auto removed = AwaitWithin(application_.Invoke("getTunnelState"));
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->IsNotImplemented());
}

TEST_F(MethodChannelTest, RunsHandlersAndRepliesOnTheUiThreadWhenAnsweredElsewhere) {
  QThread* const ui_thread = QThread::currentThread();
  QThread* handler_thread = nullptr;
  std::thread worker;
  // The handler notes its own thread, then hands the reply to a worker, so the answer starts on a
  // thread other than the one that must receive it.
  host_.SetMethodCallHandler([&](MethodCall, MethodReply reply) {
    handler_thread = QThread::currentThread();
    // The reply is moved into the lambda, and mutable is needed because the captured reply is
    // changed when it is used.
    worker = std::thread([reply = std::move(reply)]() mutable {
      reply.Success("connected");
      reply.Success("ignored: a reply counts once");
    });
  });

  QThread* reply_thread = nullptr;
  std::optional<MethodResult> result;
  QEventLoop loop;
  application_.InvokeMethod("getTunnelState", {}, [&](MethodResult answer) {
    reply_thread = QThread::currentThread();
    result = std::move(answer);
    loop.quit();
  });
  // Ends the wait after ten seconds if no answer comes; result then stays empty and the assertion
  // below fails instead of the test hanging.
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  // The worker writes through its own captured reply, so it is joined before the locals go out of
  // scope.
  worker.join();

  ASSERT_TRUE(result);
  EXPECT_EQ(handler_thread, ui_thread);
  EXPECT_EQ(reply_thread, ui_thread);
  EXPECT_EQ(*result, MethodResult::Success("connected"));
}

TEST_F(MethodChannelTest, ReportsUndecodableTraffic) {
  // Registers a raw handler beneath the channel layer, so the reply bytes bypass the method codec.
  // 0xEE is no known reply envelope, and the channel must turn it into an error result.
  messenger_.host().SetMessageHandler(kChannel, [](ByteBuffer, BinaryReply reply) {
    reply.Send({0xEE, 0x01});
  });
  const auto garbled_reply = AwaitWithin(application_.Invoke("getTunnelState"));
  ASSERT_TRUE(garbled_reply);
  EXPECT_EQ(garbled_reply->error_code(), "malformed_reply");
  EXPECT_EQ(garbled_reply->error_message(), "malformed method envelope at byte 1");

  bool handler_ran = false;
  host_.SetMethodCallHandler([&](MethodCall, MethodReply) { handler_ran = true; });
  std::optional<ByteBuffer> raw_reply;
  // The bytes announce a string (7) of nine bytes but supply one, so the host channel must refuse
  // the call itself without running its handler.
  messenger_.application().Send(kChannel, {7, 9, 'x'},
                                [&](ByteBuffer bytes) { raw_reply = std::move(bytes); });
  // Call and reply each need a turn of the loop, so it is pumped until the reply arrives, ten
  // times at most.
  for (int i = 0; i < 10 && !raw_reply; ++i) QCoreApplication::processEvents();
  ASSERT_TRUE(raw_reply);
  EXPECT_FALSE(handler_ran);
  const auto decoded = DecodeMethodResult(*raw_reply);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded.value->error_code(), "malformed_call");
}

TEST(InProcessMessenger, DropsRepliesThatArriveAfterItIsGone) {
  std::optional<BinaryReply> kept_reply;
  bool reply_seen = false;
  {
    // The inner scope destroys the messenger while kept_reply, declared outside it, lives on.
    InProcessMessenger messenger;
    messenger.host().SetMessageHandler(
        kChannel, [&](ByteBuffer, BinaryReply reply) { kept_reply.emplace(std::move(reply)); });
    messenger.application().Send(kChannel, {0}, [&](ByteBuffer) { reply_seen = true; });
    QCoreApplication::processEvents();
    ASSERT_TRUE(kept_reply);
  }
  // Sends from another thread after the messenger is gone; the join completes the send before the
  // loop is pumped for any stray delivery.
  std::thread([&] { kept_reply->Send({0, 0}); }).join();
  QCoreApplication::processEvents();
  // processEvents leaves deferred deletions alone, so they are flushed explicitly to bring out any
  // late effect before the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(reply_seen);
}

}  // namespace
}  // namespace yunfan
