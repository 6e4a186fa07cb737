#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/TraceScrub.h"
#include "log/Secrets.h"

using quarn::browser::trace_text;
using json = nlohmann::json;

// What a sign-in sends over the pipe, in every form the token took there.
TEST(TraceScrub, masks_every_form_a_credential_takes_in_a_devtools_message) {
  quarn::log::Secrets::add("tok-3f9a1c");
  struct Case {
    std::string message;
    std::string traced;
  };
  const std::vector<Case> cases = {
      // The portal's redirect, as a navigation event and as a target's URL.
      {R"({"method":"Page.frameNavigated","params":{"frame":{"url":"http://127.0.0.1:8/signed-in?access_token=tok-3f9a1c&token_type=bearer"}}})",
       R"({"method":"Page.frameNavigated","params":{"frame":{"url":"http://127.0.0.1:8/signed-in?access_token=[redacted]&token_type=bearer"}}})"},
      {R"({"method":"Target.targetInfoChanged","params":{"targetInfo":{"url":"https://p.example/#id_token=abc.def"}}})",
       R"({"method":"Target.targetInfoChanged","params":{"targetInfo":{"url":"https://p.example/#id_token=[redacted]"}}})"},
      // Request headers, whatever their letter case.
      {R"({"method":"Network.requestWillBeSentExtraInfo","params":{"headers":{"Authorization":"Bearer xyz","cookie":"sid=1","Accept":"*/*"}}})",
       R"({"method":"Network.requestWillBeSentExtraInfo","params":{"headers":{"Accept":"*/*","Authorization":"[redacted]","cookie":"[redacted]"}}})"},
      // Cookies and local storage items, whatever the item is called.
      {R"({"id":4,"result":{"cookies":[{"name":"session","value":"s3cr3t","domain":"p.example"}]}})",
       R"({"id":4,"result":{"cookies":[{"domain":"p.example","name":"session","value":"[redacted]"}]}})"},
      {R"({"method":"DOMStorage.domStorageItemAdded","params":{"storageId":{},"key":"auth","newValue":"v1"}})",
       R"({"method":"DOMStorage.domStorageItemAdded","params":{"key":"auth","newValue":"[redacted]","storageId":{}}})"},
      // The known token anywhere, even inside script text; bearer credentials in text.
      {R"js({"id":5,"method":"Runtime.evaluate","params":{"expression":"localStorage.setItem('t', 'tok-3f9a1c'); f('Bearer q1')"}})js",
       R"js({"id":5,"method":"Runtime.evaluate","params":{"expression":"localStorage.setItem('t', '[token]'); f('Bearer [redacted]')"}})js"},
      // A message that cannot be read is masked as text.
      {"{\"url\":\"https://p.example/?access_token=tok-3f9a1c&x=1\"",
       "{\"url\":\"https://p.example/?access_token=[redacted]&x=1\""},
      {"{\"note\":\"tok-3f9a1c\"", "{\"note\":\"[token]\""},
      {"{\"url\":\"https://p.example/?access_token=other&x=1\"",
       "{\"url\":\"https://p.example/?access_token=[redacted]&x=1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(trace_text(c.message), c.traced);
  }
  // A command as it is written out, before any text exists.
  json cookie = {{"name", "a"}, {"value", "tok-3f9a1c"}, {"url", "u"}};
  json command = {{"id", 7}, {"method", "Storage.setCookies"}};
  command["params"]["cookies"] = json::array({cookie});
  EXPECT_EQ(
      trace_text(command),
      R"({"id":7,"method":"Storage.setCookies","params":{"cookies":[{"name":"a","url":"u","value":"[redacted]"}]}})");
}
