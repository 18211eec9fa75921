/*
 * Takes one secret through write, read and delete on the private service, then reads again to see
 * that it is gone. The service object is created first because the keychain jobs find their store
 * through the environment it sets.
 */
#include "support/private_secret_service.h"

#include <gtest/gtest.h>

#include <qt6keychain/keychain.h>
#include <QEventLoop>
#include <QTimer>

namespace yunfan::testing {
namespace {

constexpr char kService[] = "yunfan-tests";

// Runs a keychain job to completion (bounded) and returns its error.
QKeychain::Error RunJob(QKeychain::Job& job) {
  // The jobs live on the caller's stack, so they must not delete themselves when finished.
  job.setAutoDelete(false);
  bool finished = false;
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
    finished = true;
    loop.quit();
  });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  job.start();
  loop.exec();
  // A job still running after 10 seconds has no result yet, so it counts as OtherError.
  return finished ? job.error() : QKeychain::OtherError;
}

TEST(PrivateSecretService, StoresReadsAndDeletesASecret) {
  PrivateSecretService secret_service;
  ASSERT_EQ(secret_service.error().toStdString(), "");

  QKeychain::WritePasswordJob write(kService);
  write.setKey("auth_session_tokens");
  // The value holds quotes and non-ASCII text, so comparing it after the read also covers the
  // encoding.
  write.setTextData(QStringLiteral("{\"access_token\":\"云帆\"}"));
  ASSERT_EQ(RunJob(write), QKeychain::NoError) << write.errorString().toStdString();

  QKeychain::ReadPasswordJob read(kService);
  read.setKey("auth_session_tokens");
  ASSERT_EQ(RunJob(read), QKeychain::NoError) << read.errorString().toStdString();
  EXPECT_EQ(read.textData(), QStringLiteral("{\"access_token\":\"云帆\"}"));

  QKeychain::DeletePasswordJob remove(kService);
  remove.setKey("auth_session_tokens");
  ASSERT_EQ(RunJob(remove), QKeychain::NoError) << remove.errorString().toStdString();

  QKeychain::ReadPasswordJob read_again(kService);
  read_again.setKey("auth_session_tokens");
  EXPECT_EQ(RunJob(read_again), QKeychain::EntryNotFound);
}

}  // namespace
}  // namespace yunfan::testing
