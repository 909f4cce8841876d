#include "ClientCertificates.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "AuthWords.h"

namespace cobalune {
namespace {

constexpr size_t kLongestName = 80;
constexpr size_t kLongestLabel = 60;

// A certificate's words come from whoever made it: shown on one line, cut when long.
std::string Shown(const std::string& untrusted) {
  return ShownText(untrusted, kLongestName);
}

std::string IssuerName(const CertificateFacts& facts) {
  if (!facts.issuer_cn.empty()) return Shown(facts.issuer_cn);
  if (!facts.issuer_o.empty()) return Shown(facts.issuer_o);
  return "未知";
}

// Whether the token shows a private key for the certificate, or may hold one behind its PIN.
bool HasKey(const TokenFacts& token, const TokenFacts::Certificate& certificate) {
  if (std::find(token.key_ids.begin(), token.key_ids.end(), certificate.id) != token.key_ids.end())
    return true;
  // An authority's certificate on a token is one to check others by, never one to sign in with.
  return token.login_required && !certificate.facts.authority;
}

}  // namespace

std::string ShownDate(int64_t seconds, int64_t utc_offset) {
  using namespace std::chrono;
  const sys_days day = floor<days>(sys_seconds{std::chrono::seconds{seconds + utc_offset}});
  const year_month_day date{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

std::string CertificateName(const CertificateFacts& facts) {
  const std::string cn = Shown(facts.subject_cn);
  const std::string o = Shown(facts.subject_o);
  if (cn.empty()) return o.empty() ? "未命名证书" : o;
  if (o.empty() || o == cn) return cn;
  return cn + "（" + o + "）";
}

CertificateChoice ChoiceOf(const CertificateFacts& facts, const std::string& place, bool locked,
                           int64_t now, int64_t utc_offset) {
  CertificateChoice choice;
  choice.name = CertificateName(facts);
  choice.issuer = "颁发者：" + IssuerName(facts);
  choice.validity = "有效期：" + ShownDate(facts.not_before, utc_offset) + " 至 " +
                    ShownDate(facts.not_after, utc_offset);
  choice.place = place;
  std::vector<std::string> marks;
  if (now > facts.not_after) marks.push_back("已过期");
  if (now < facts.not_before) marks.push_back("尚未生效");
  if (locked) marks.push_back("已锁定");
  for (const std::string& mark : marks) {
    if (!choice.marks.empty()) choice.marks += "、";
    choice.marks += mark;
  }
  choice.usable = marks.empty();
  return choice;
}

std::vector<CertificateOffer> OfferedCertificates(const std::vector<TokenFacts>& tokens,
                                                  const std::vector<FileCertificate>& files,
                                                  int64_t now, int64_t utc_offset) {
  std::vector<CertificateOffer> offers;
  for (size_t t = 0; t < tokens.size(); ++t) {
    const TokenFacts& token = tokens[t];
    if (token.trust_anchors) continue;
    const std::string place = "令牌：" + ShownText(token.label, kLongestLabel);
    for (size_t c = 0; c < token.certificates.size(); ++c) {
      if (!HasKey(token, token.certificates[c])) continue;
      offers.push_back(
          {CertificateOffer::From::kToken, t, c,
           ChoiceOf(token.certificates[c].facts, place, token.locked, now, utc_offset)});
    }
  }
  for (size_t f = 0; f < files.size(); ++f) {
    if (!files[f].has_key) continue;
    offers.push_back(
        {CertificateOffer::From::kFile, f, 0,
         ChoiceOf(files[f].facts, "文件：" + ShownText(files[f].file_name, kLongestLabel), false,
                  now, utc_offset)});
  }
  return offers;
}

int FirstUsable(const std::vector<CertificateChoice>& choices) {
  for (size_t i = 0; i < choices.size(); ++i)
    if (choices[i].usable) return static_cast<int>(i);
  return -1;
}

PinStep PinTries::Asked(bool retry, bool final_try, bool locked) {
  PinStep step;
  // Only refusals in a row count: a question that is no retry follows a PIN the token took.
  refusals_ = retry ? refusals_ + 1 : 0;
  if (locked) {
    step.ask = false;
    step.ends = LoadOutcome::kTokenLocked;
    return step;
  }
  if (refusals_ >= kPinRefusalsAllowed) {
    step.ask = false;
    step.ends = LoadOutcome::kPinRefused;
    return step;
  }
  step.wrong = retry;
  step.final_try = final_try;
  return step;
}

}  // namespace cobalune
