// Which client certificates the certificate box offers, how it names each and which it chooses
// at first, and what the PIN box does at each of the engine's PIN questions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientCertificates.h"

namespace cobalune {
namespace {

constexpr int64_t kDay = 24 * 60 * 60;
// 2025-06-15 12:00 UTC.
constexpr int64_t kNow = 1749988800;

CertificateFacts Valid(std::string cn, std::string o = "") {
  CertificateFacts facts;
  facts.subject_cn = std::move(cn);
  facts.subject_o = std::move(o);
  facts.issuer_cn = "Office CA";
  facts.not_before = kNow - 30 * kDay;
  facts.not_after = kNow + 335 * kDay;
  return facts;
}

CertificateFacts Authority(std::string cn) {
  CertificateFacts facts = Valid(std::move(cn));
  facts.authority = true;
  return facts;
}

TokenFacts Token(std::string label, std::vector<TokenFacts::Certificate> certificates,
                 std::vector<std::string> keys, bool login_required = false) {
  TokenFacts token;
  token.label = std::move(label);
  token.certificates = std::move(certificates);
  token.key_ids = std::move(keys);
  token.login_required = login_required;
  return token;
}

std::vector<std::string> Names(const std::vector<CertificateOffer>& offers) {
  std::vector<std::string> names;
  for (const CertificateOffer& offer : offers) names.push_back(offer.choice.name);
  return names;
}

TEST(ClientCertificates, OnlyCertificatesWithTheirKeyAreOffered) {
  TokenFacts trust = Token("System Trust", {{"a1", Authority("Root CA")}}, {});
  trust.trust_anchors = true;
  TokenFacts trust_behind_pin = Token("Default Trust", {{"a2", Valid("Anchor")}}, {}, true);
  trust_behind_pin.trust_anchors = true;
  const struct {
    const char* what;
    std::vector<TokenFacts> tokens;
    std::vector<FileCertificate> files;
    std::vector<std::string> offered;
  } cases[] = {
      {"a key the token shows, of the same id",
       {Token("Key", {{"01", Valid("Zhang")}}, {"01"})},
       {},
       {"Zhang"}},
      {"a key of another id", {Token("Key", {{"01", Valid("Zhang")}}, {"02"})}, {}, {}},
      {"a token of certificates alone", {Token("Certs", {{"01", Valid("Zhang")}}, {})}, {}, {}},
      {"keys behind the PIN", {Token("Card", {{"01", Valid("Zhang")}}, {}, true)}, {}, {"Zhang"}},
      {"an authority's certificate behind the PIN",
       {Token("Card", {{"01", Authority("Office CA")}, {"02", Valid("Li")}}, {}, true)},
       {},
       {"Li"}},
      {"an authority's certificate with a key shown",
       {Token("Key", {{"01", Authority("Office CA")}}, {"01"})},
       {},
       {"Office CA"}},
      {"trust anchors", {trust, trust_behind_pin}, {}, {}},
      {"an empty token", {Token("Empty", {}, {}, true)}, {}, {}},
      {"tokens in their order, then files in theirs",
       {Token("A", {{"01", Valid("One")}, {"02", Valid("Two")}}, {"02", "01"}), trust,
        Token("B", {{"01", Valid("Three")}}, {}, true)},
       {{"zs.p12", Valid("Four"), true},
        {"cert-only.pem", Valid("Five"), false},
        {"ls.pem", Valid("Six"), true}},
       {"One", "Two", "Three", "Four", "Six"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Names(OfferedCertificates(c.tokens, c.files, kNow, 0)), c.offered) << c.what;
}

TEST(ClientCertificates, AnOfferSaysWhereItsCertificateIs) {
  const std::vector<TokenFacts> tokens = {
      Token("Certs", {{"01", Valid("Skipped")}}, {}),
      Token("Office Key", {{"07", Valid("Skipped too")}, {"08", Valid("Zhang")}}, {"08"})};
  const std::vector<FileCertificate> files = {{"li.pem", Valid("Li"), true}};
  const auto offers = OfferedCertificates(tokens, files, kNow, 0);
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_EQ(offers[0].from, CertificateOffer::From::kToken);
  EXPECT_EQ(offers[0].source, 1u);
  EXPECT_EQ(offers[0].item, 1u);
  EXPECT_EQ(offers[0].choice.place, "令牌：Office Key");
  EXPECT_EQ(offers[1].from, CertificateOffer::From::kFile);
  EXPECT_EQ(offers[1].source, 0u);
  EXPECT_EQ(offers[1].choice.place, "文件：li.pem");
}

TEST(ClientCertificates, EachIsNamedByItsSubjectAndIssuer) {
  const struct {
    const char* cn;
    const char* o;
    const char* issuer_cn;
    const char* issuer_o;
    const char* name;
    const char* issuer;
  } cases[] = {
      {"张三", "星河贸易有限公司", "Office CA", "", "张三（星河贸易有限公司）",
       "颁发者：Office CA"},
      {"张三", "", "", "星河 CA", "张三", "颁发者：星河 CA"},
      {"", "星河贸易有限公司", "", "", "星河贸易有限公司", "颁发者：未知"},
      {"", "", "CA", "Org", "未命名证书", "颁发者：CA"},
      {"Same", "Same", "CA", "", "Same", "颁发者：CA"},
      // The certificate's own words cannot break the line or turn it round.
      {"Zhang\nSan\xE2\x80\xAE", "", "Evil\x01 CA", "", "Zhang San ", "颁发者：Evil  CA"},
  };
  for (const auto& c : cases) {
    CertificateFacts facts = Valid(c.cn, c.o);
    facts.issuer_cn = c.issuer_cn;
    facts.issuer_o = c.issuer_o;
    const CertificateChoice choice = ChoiceOf(facts, "令牌：Key", false, kNow, 0);
    EXPECT_EQ(choice.name, c.name);
    EXPECT_EQ(choice.issuer, c.issuer) << c.name;
  }
}

TEST(ClientCertificates, ItsValidityIsShownInLocalDatesAndMarked) {
  const int64_t beijing = 8 * 60 * 60;
  const struct {
    const char* what;
    int64_t not_before;
    int64_t not_after;
    bool locked;
    int64_t offset;
    const char* validity;
    const char* marks;
  } cases[] = {
      {"valid", kNow - kDay, kNow + kDay, false, 0, "有效期：2025-06-14 至 2025-06-16", ""},
      {"expired", kNow - 10 * kDay, kNow - 1, false, 0, "有效期：2025-06-05 至 2025-06-15",
       "已过期"},
      {"not yet valid", kNow + 1, kNow + 2 * kDay, false, 0, "有效期：2025-06-15 至 2025-06-17",
       "尚未生效"},
      {"on a locked token", kNow - kDay, kNow + kDay, true, 0, "有效期：2025-06-14 至 2025-06-16",
       "已锁定"},
      {"expired on a locked token", kNow - 2 * kDay, kNow - kDay, true, 0,
       "有效期：2025-06-13 至 2025-06-14", "已过期、已锁定"},
      // 2025-06-15 20:00 UTC is the 16th in Beijing.
      {"in Beijing", kNow + 8 * 60 * 60, kNow + kDay, false, beijing,
       "有效期：2025-06-16 至 2025-06-16", "尚未生效"},
  };
  for (const auto& c : cases) {
    CertificateFacts facts = Valid("Zhang");
    facts.not_before = c.not_before;
    facts.not_after = c.not_after;
    const CertificateChoice choice = ChoiceOf(facts, "", c.locked, kNow, c.offset);
    EXPECT_EQ(choice.validity, c.validity) << c.what;
    EXPECT_EQ(choice.marks, c.marks) << c.what;
    EXPECT_EQ(choice.usable, std::string(c.marks).empty()) << c.what;
  }
}

TEST(ClientCertificates, TheFirstUsableOneIsChosenAtFirst) {
  CertificateChoice usable, expired;
  expired.usable = false;
  const struct {
    std::vector<CertificateChoice> choices;
    int chosen;
  } cases[] = {
      {{}, -1},
      {{usable}, 0},
      {{expired}, -1},
      {{expired, expired, usable, usable}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstUsable(c.choices), c.chosen);
}

TEST(ClientCertificates, ALockedTokensCertificateIsNotChosenAtFirst) {
  TokenFacts locked = Token("Locked", {{"01", Valid("Zhang")}}, {"01"});
  locked.locked = true;
  const auto offers =
      OfferedCertificates({locked, Token("Key", {{"01", Valid("Li")}}, {"01"})}, {}, kNow, 0);
  std::vector<CertificateChoice> choices;
  for (const auto& offer : offers) choices.push_back(offer.choice);
  EXPECT_EQ(FirstUsable(choices), 1);
}

// Each row: what the engine says as it asks for the PIN, then what the box does.
TEST(ClientCertificates, ThePinIsAskedOfTheUserEveryTimeAndNeverForever) {
  struct Ask {
    bool retry, final_try, locked;
    bool ask, wrong, final_line;
    LoadOutcome ends = LoadOutcome::kPinRefused;
  };
  const struct {
    const char* what;
    std::vector<Ask> asks;
  } cases[] = {
      {"first ask: an empty box, nothing said", {{false, false, false, true, false, false}}},
      {"a wrong PIN: said so, the user types again",
       {{false, false, false, true, false, false}, {true, false, false, true, true, false}}},
      {"the last try: said before the user types",
       {{false, true, false, true, false, true}, {true, true, false, true, true, true}}},
      {"three wrong PINs in a row end the attempt",
       {{false, false, false, true, false, false},
        {true, false, false, true, true, false},
        {true, false, false, true, true, false},
        {true, false, false, false, false, false, LoadOutcome::kPinRefused}}},
      {"refusals count only in a row",
       {{false, false, false, true, false, false},
        {true, false, false, true, true, false},
        {true, false, false, true, true, false},
        {false, false, false, true, false, false},
        {true, false, false, true, true, false},
        {true, false, false, true, true, false}}},
      {"a locked token ends it at once",
       {{false, false, true, false, false, false, LoadOutcome::kTokenLocked}}},
      {"a token locked by the last PIN",
       {{false, true, false, true, false, true},
        {true, false, true, false, false, false, LoadOutcome::kTokenLocked}}},
  };
  for (const auto& c : cases) {
    PinTries tries;
    tries.Chosen();
    int n = 0;
    for (const Ask& ask : c.asks) {
      const PinStep step = tries.Asked(ask.retry, ask.final_try, ask.locked);
      EXPECT_EQ(step.ask, ask.ask) << c.what << ", ask " << n;
      EXPECT_EQ(step.wrong, ask.wrong) << c.what << ", ask " << n;
      EXPECT_EQ(step.final_try, ask.final_line) << c.what << ", ask " << n;
      if (!ask.ask) {
        EXPECT_EQ(step.ends, ask.ends) << c.what << ", ask " << n;
      }
      ++n;
    }
  }
}

TEST(ClientCertificates, ChoosingACertificateAgainStartsItsTriesAfresh) {
  PinTries tries;
  tries.Chosen();
  tries.Asked(false, false, false);
  tries.Asked(true, false, false);
  tries.Asked(true, false, false);
  EXPECT_EQ(tries.Refusals(), 2);
  tries.Chosen();
  EXPECT_TRUE(tries.Asked(false, false, false).ask);
  EXPECT_TRUE(tries.Asked(true, false, false).ask);
  EXPECT_EQ(tries.Refusals(), 1);
}

}  // namespace
}  // namespace cobalune
