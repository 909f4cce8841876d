// Client certificates in the real login window, with the real engine: a SoftHSM token of the
// test's own holding a key and its certificate, and a TLS site on 127.0.0.1 that requires a
// client certificate. The right PIN signs in and the site sees the certificate's subject; a
// wrong PIN is asked again, saying so; 取消 fails the channel and the next one is tried.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Fixture.h"
#include "LoginWindowFixture.h"
#include "MainWindow.h"
#include "TlsSite.h"

namespace cobalune {
namespace {

using fixture::RunUntil;

const std::string kLoginTitle = "Cobalune 登录";
constexpr char kPin[] = "246810";
constexpr char kTokenLabel[] = "Office Key";

// Runs a program of the test's; its output goes to the test's log when it fails.
bool RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  char** envp = g_get_environ();
  for (const std::string& pair : env) {
    const size_t equals = pair.find('=');
    envp = g_environ_setenv(envp, pair.substr(0, equals).c_str(), pair.c_str() + equals + 1, TRUE);
  }
  char* out = nullptr;
  char* err = nullptr;
  int status = -1;
  GError* error = nullptr;
  const bool ran = g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                &out, &err, &status, &error);
  g_strfreev(envp);
  const bool ok = ran && g_spawn_check_wait_status(status, nullptr);
  if (!ok)
    ADD_FAILURE() << args[0] << " failed: " << (error ? error->message : "") << (out ? out : "")
                  << (err ? err : "");
  g_clear_error(&error);
  g_free(out);
  g_free(err);
  return ok;
}

class ClientCertificateTest : public fixture::LoginWindowFixture {
 protected:
  void SetUp() override {
    fixture::RecordProgramLog();
    fixture::LoginWindowFixture::SetUp();
    MakeToken();
  }

  // A token of this test's own, in the process's SoftHSM folder (Fixture.h): its key and
  // certificate, made here.
  void MakeToken() {
    const std::string dir = TestDir().string();
    fixture::WriteFile(TestDir() / "client.template",
                       "cn = \"Zhang San\"\norganization = \"Xinghe Trade\"\n"
                       "expiration_days = 30\ntls_www_client\nsigning_key\n");
    ASSERT_TRUE(RunProgram({"softhsm2-util", "--init-token", "--free", "--label", kTokenLabel,
                            "--pin", kPin, "--so-pin", "13579246"}));
    ASSERT_TRUE(RunProgram({"certtool", "--generate-privkey", "--key-type", "ecdsa", "--outfile",
                            dir + "/client.key"}));
    ASSERT_TRUE(
        RunProgram({"certtool", "--generate-self-signed", "--load-privkey", dir + "/client.key",
                    "--template", dir + "/client.template", "--outfile", dir + "/client.crt"}));
    const std::string token = "pkcs11:token=Office%20Key";
    const std::vector<std::string> pin = {std::string("GNUTLS_PIN=") + kPin};
    ASSERT_TRUE(RunProgram({"p11tool", "--login", "--write", token, "--load-privkey",
                            dir + "/client.key", "--label", "Zhang San", "--id", "01"},
                           pin));
    ASSERT_TRUE(RunProgram({"p11tool", "--login", "--write", token, "--load-certificate",
                            dir + "/client.crt", "--label", "Zhang San", "--id", "01"},
                           pin));
  }

  // The site requiring a client certificate as the first channel, trusted by the engine.
  void OpenWithSite(const LoadBounds& bounds = LoadBoundsFromEnvironment()) {
    fixture::CertificateMade made;
    made.asks_for_client_certificate = true;
    tls_ = std::make_unique<fixture::TlsSite>(made);
    ASSERT_NE(tls_->Port(), 0);
    webkit_network_session_allow_tls_certificate_for_host(webkit_network_session_get_default(),
                                                          tls_->Certificate(), "127.0.0.1");
    fixture::WriteFile(TestDir() / "config.ini",
                       "[System]\nChannelUrls=https://127.0.0.1:" + std::to_string(tls_->Port()) +
                           "/ClientLogin.aspx,http://www.cobalune.cn/ClientLogin.aspx,"
                           "http://www.cobalune.net/ClientLogin.aspx\nChannelIndex=0\n");
    OpenLoginWindow(bounds);
  }

  CertificateBox* Certificates() { return login_->CertificatePrompt(); }
  PinBox* Pin() { return login_->PinPrompt(); }
  bool WaitForCertificates() {
    return RunUntil([&] {
      return Certificates() && Certificates()->Asking() &&
             gtk_widget_get_mapped(GTK_WIDGET(Certificates()->Window()));
    });
  }
  bool WaitForPin(bool refused) {
    return RunUntil([&] {
      return Pin() && Pin()->Asking() && gtk_widget_get_mapped(GTK_WIDGET(Pin()->Window())) &&
             gtk_widget_get_visible(Pin()->Control("lblWrong")) == refused;
    });
  }
  // Acts on the certificate box, then waits for what follows. The engine may drop the channel's
  // load with its question before the box is answered (seen under load): the launcher asks for
  // the load again and its question comes back, to be answered the same way.
  bool OnCertificateBox(const std::function<void(CertificateBox*)>& act,
                        const std::function<bool()>& then) {
    for (int round = 0; round < 3; ++round) {
      if (!WaitForCertificates()) return false;
      const int asked = fixture::ProgramLogCount("asks for a client certificate");
      act(Certificates());
      if (!RunUntil([&] {
            return then() || fixture::ProgramLogCount("asks for a client certificate") > asked;
          }))
        return false;
      if (then()) return true;
    }
    return false;
  }
  bool ChooseTheCertificate() {
    return OnCertificateBox([](CertificateBox* box) { box->btnOkClick(); },
                            [&] { return Pin() && Pin()->Asking(); });
  }
  std::string Label(GtkWidget* label) { return gtk_label_get_text(GTK_LABEL(label)); }
  void TypePin(const char* pin) {
    gtk_editable_set_text(GTK_EDITABLE(Pin()->Control("edSecret")), pin);
    Pin()->btnOkClick();
  }
  bool WaitForLoginPage(int channel) {
    return RunUntil([&] {
      return login_->Form().ShownChannel() == channel &&
             login_->Browser().DocumentTitle() == kLoginTitle;
    });
  }

  std::unique_ptr<fixture::TlsSite> tls_;
};

TEST_F(ClientCertificateTest, TheRightPinSignsInWithTheTokensCertificate) {
  OpenWithSite();
  ASSERT_TRUE(WaitForCertificates());
  CertificateBox* box = Certificates();
  EXPECT_STREQ(gtk_window_get_title(box->Window()), "选择证书");
  EXPECT_TRUE(gtk_window_get_modal(box->Window()));
  EXPECT_EQ(gtk_window_get_transient_for(box->Window()), login_->Window());
  EXPECT_EQ(Label(box->Control("lblAsker")), "服务器 127.0.0.1 要求提供证书，请选择用于登录的证书");
  ASSERT_EQ(box->Count(), 1);
  EXPECT_EQ(box->Chosen(), 0);
  const std::string row = box->RowText(0);
  EXPECT_EQ(row.substr(0, row.find('\n')), "Zhang San（Xinghe Trade）");
  EXPECT_NE(row.find("颁发者：Zhang San"), std::string::npos) << row;
  EXPECT_NE(row.find("令牌：Office Key"), std::string::npos) << row;
  // The user's wait is no silence of the server's: the channel's load waits with the box.
  EXPECT_TRUE(login_->Form().ChannelLoadPending());
  ASSERT_TRUE(ChooseTheCertificate());

  ASSERT_TRUE(WaitForPin(false));
  EXPECT_STREQ(gtk_window_get_title(Pin()->Window()), "输入 PIN");
  EXPECT_EQ(Label(Pin()->Control("lblAsker")),
            "请输入令牌“Office Key”的 PIN，以使用证书“Zhang San（Xinghe Trade）”");
  EXPECT_FALSE(gtk_widget_get_visible(Pin()->Control("lblFinal")));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(Pin()->Control("edSecret"))), "");
  TypePin(kPin);

  ASSERT_TRUE(WaitForLoginPage(0));
  ASSERT_FALSE(tls_->ClientSubjects().empty());
  for (const std::string& subject : tls_->ClientSubjects())
    EXPECT_NE(subject.find("CN=Zhang San"), std::string::npos) << subject;
  EXPECT_EQ(fixture::ProgramLogCount("asks for its PIN"), 1);
  EXPECT_EQ(fixture::ProgramLogCount(
                "certificate \"Zhang San（Xinghe Trade）\" (令牌：Office Key) offered to "
                "127.0.0.1:" +
                std::to_string(tls_->Port())),
            1);
  // The PIN is never logged.
  EXPECT_EQ(fixture::ProgramLogCount(kPin), 0);
}

TEST_F(ClientCertificateTest, AWrongPinIsAskedAgainAndTheRightOneThenSignsIn) {
  OpenWithSite();
  ASSERT_TRUE(ChooseTheCertificate());
  ASSERT_TRUE(WaitForPin(false));
  TypePin("999999");

  // Refused: asked again, saying so, with an empty field; the engine is given no PIN by itself.
  ASSERT_TRUE(WaitForPin(true));
  EXPECT_EQ(Label(Pin()->Control("lblWrong")), "PIN 不正确");
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(Pin()->Control("edSecret"))), "");
  EXPECT_TRUE(login_->Form().ChannelLoadPending());
  EXPECT_EQ(fixture::ProgramLogCount("asks for its PIN"), 2);
  TypePin(kPin);

  ASSERT_TRUE(WaitForLoginPage(0));
  // Two PINs in all were given, each typed: the question was asked twice.
  EXPECT_EQ(fixture::ProgramLogCount("asks for its PIN"), 2);
  EXPECT_EQ(fixture::ProgramLogCount("asks for its PIN again"), 1);
  ASSERT_FALSE(tls_->ClientSubjects().empty());
  EXPECT_NE(tls_->ClientSubjects().back().find("CN=Zhang San"), std::string::npos);
  EXPECT_EQ(fixture::ProgramLogCount(kPin), 0);
  EXPECT_EQ(fixture::ProgramLogCount("999999"), 0);
}

TEST_F(ClientCertificateTest, CancellingTheCertificateFailsTheChannelAndTheNextIsTriedAtOnce) {
  OpenWithSite();
  ASSERT_TRUE(OnCertificateBox([](CertificateBox* box) { box->btnCancelClick(); },
                               [&] { return login_->Form().ShownChannel() == 1; }));
  ASSERT_TRUE(WaitForLoginPage(1));
  ASSERT_FALSE(login_->Form().Attempts().empty());
  EXPECT_EQ(login_->Form().Attempts()[0].channel, 0);
  EXPECT_EQ(login_->Form().Attempts()[0].outcome.kind, LoadOutcome::kCertificateCancelled);
  EXPECT_TRUE(tls_->ClientSubjects().empty());
}

// A box left open is the user's wait, not the server's silence: neither the certificate box nor
// the PIN box gives the channel up when it stays open past the channel's bounds; once answered,
// the channel's seconds start again. (The engine itself gives a handshake up about 10 s after
// the server asked for the certificate: both boxes together stay under that.)
TEST_F(ClientCertificateTest, TheBoxesWaitForTheUserWhateverTheChannelsBounds) {
  using namespace std::chrono_literals;
  OpenWithSite(LoadBounds{3s, 2500ms, 2900ms});
  ASSERT_TRUE(WaitForCertificates());
  fixture::RunFor(3500ms);
  EXPECT_TRUE(login_->Form().ChannelLoadPending());
  EXPECT_TRUE(Certificates() && Certificates()->Asking());
  ASSERT_TRUE(ChooseTheCertificate());
  ASSERT_TRUE(WaitForPin(false));
  fixture::RunFor(3500ms);
  EXPECT_TRUE(login_->Form().ChannelLoadPending());
  EXPECT_TRUE(Pin() && Pin()->Asking());
  TypePin(kPin);
  ASSERT_TRUE(WaitForLoginPage(0));
}

TEST_F(ClientCertificateTest, CancellingThePinFailsTheChannelToo) {
  OpenWithSite();
  ASSERT_TRUE(ChooseTheCertificate());
  ASSERT_TRUE(WaitForPin(false));
  Pin()->btnCancelClick();
  ASSERT_TRUE(WaitForLoginPage(1));
  ASSERT_FALSE(login_->Form().Attempts().empty());
  EXPECT_EQ(login_->Form().Attempts()[0].outcome.kind, LoadOutcome::kCertificateCancelled);
}

TEST_F(ClientCertificateTest, ThreeWrongPinsInARowEndTheAttempt) {
  OpenWithSite();
  ASSERT_TRUE(ChooseTheCertificate());
  ASSERT_TRUE(WaitForPin(false));
  TypePin("111111");
  for (const char* wrong : {"222222", "333333"}) {
    ASSERT_TRUE(WaitForPin(true));
    TypePin(wrong);
  }
  ASSERT_TRUE(WaitForLoginPage(1));
  EXPECT_EQ(login_->Form().Attempts()[0].outcome.kind, LoadOutcome::kPinRefused);
  EXPECT_EQ(fixture::ProgramLogCount("asks for its PIN"), 3);
}

// A certificate and its key in a file of the user's: PKCS#12 asks for its password, a wrong one
// is asked again, and the certificate then signs in without a PIN.
TEST_F(ClientCertificateTest, ACertificateFileAddedSignsIn) {
  const std::string dir = TestDir().string();
  fixture::WriteFile(TestDir() / "li.template",
                     "cn = \"Li Si\"\nexpiration_days = 30\ntls_www_client\nsigning_key\n");
  ASSERT_TRUE(RunProgram(
      {"certtool", "--generate-privkey", "--key-type", "ecdsa", "--outfile", dir + "/li.key"}));
  ASSERT_TRUE(RunProgram({"certtool", "--generate-self-signed", "--load-privkey", dir + "/li.key",
                          "--template", dir + "/li.template", "--outfile", dir + "/li.crt"}));
  ASSERT_TRUE(RunProgram({"certtool", "--load-certificate", dir + "/li.crt", "--load-privkey",
                          dir + "/li.key", "--to-p12", "--outder", "--p12-name", "Li Si",
                          "--password", "file-secret", "--outfile", dir + "/li.p12"}));
  // A certificate without its key is not one to sign in with.
  ASSERT_TRUE(RunProgram({"cp", dir + "/li.crt", dir + "/li-alone.pem"}));

  OpenWithSite();
  ASSERT_TRUE(WaitForCertificates());
  CertificateBox* box = Certificates();
  box->AddFile(dir + "/li-alone.pem");
  EXPECT_TRUE(gtk_widget_get_visible(box->Control("lblProblem")));
  EXPECT_EQ(Label(box->Control("lblProblem")), "证书文件“li-alone.pem”中没有私钥，不能用于登录");
  EXPECT_EQ(box->Count(), 1);

  box->AddFile(dir + "/li.p12");
  ASSERT_NE(box->FilePassword(), nullptr);
  EXPECT_STREQ(gtk_window_get_title(box->FilePassword()->Window()), "输入证书文件密码");
  EXPECT_FALSE(gtk_widget_get_visible(box->FilePassword()->Control("lblWrong")));
  gtk_editable_set_text(GTK_EDITABLE(box->FilePassword()->Control("edSecret")), "wrong");
  box->FilePassword()->btnOkClick();
  ASSERT_TRUE(RunUntil([&] {
    return box->FilePassword() && box->FilePassword()->Asking() &&
           gtk_widget_get_visible(box->FilePassword()->Control("lblWrong"));
  }));
  EXPECT_EQ(Label(box->FilePassword()->Control("lblWrong")), "密码不正确");
  gtk_editable_set_text(GTK_EDITABLE(box->FilePassword()->Control("edSecret")), "file-secret");
  box->FilePassword()->btnOkClick();
  ASSERT_TRUE(RunUntil([&] { return box->Count() == 2; }));
  EXPECT_EQ(box->Chosen(), 1);
  EXPECT_FALSE(gtk_widget_get_visible(box->Control("lblProblem")));
  const std::string row = box->RowText(1);
  EXPECT_EQ(row.substr(0, row.find('\n')), "Li Si");
  EXPECT_NE(row.find("文件：li.p12"), std::string::npos) << row;

  ASSERT_TRUE(OnCertificateBox(
      [](CertificateBox* shown) {
        // Asked again, the box lists the file added before too.
        shown->Choose(shown->Count() - 1);
        shown->btnOkClick();
      },
      [&] { return login_->Form().ShownChannel() == 0; }));
  ASSERT_TRUE(WaitForLoginPage(0));
  EXPECT_EQ(Pin(), nullptr);
  ASSERT_FALSE(tls_->ClientSubjects().empty());
  EXPECT_NE(tls_->ClientSubjects().back().find("CN=Li Si"), std::string::npos);
  EXPECT_EQ(fixture::ProgramLogCount("file-secret"), 0);
}

}  // namespace
}  // namespace cobalune
