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
      // Credential headers of every name, as fields and as listed entries.
      {R"({"method":"Network.requestWillBeSent","params":{"request":{"headers":{"Proxy-Authorization":"Basic eHl6","X-Api-Key":"k-123","x-auth-token":"t-9","X-Session-Id":"s-1","X-Client-Secret":"c-2","Accept":"*/*"}}}})",
       R"({"method":"Network.requestWillBeSent","params":{"request":{"headers":{"Accept":"*/*","Proxy-Authorization":"[redacted]","X-Api-Key":"[redacted]","X-Client-Secret":"[redacted]","X-Session-Id":"[redacted]","x-auth-token":"[redacted]"}}}})"},
      {R"({"id":10,"method":"Fetch.continueRequest","params":{"headers":[{"name":"X-Api-Key","value":"k-123"},{"name":"Accept","value":"*/*"}]}})",
       R"({"id":10,"method":"Fetch.continueRequest","params":{"headers":[{"name":"X-Api-Key","value":"[redacted]"},{"name":"Accept","value":"*/*"}]}})"},
      // Raw header lines of the *ExtraInfo events.
      {R"({"method":"Network.responseReceivedExtraInfo","params":{"headersText":"HTTP/1.1 200 OK\r\nSet-Cookie: sid=s3cr3t; Path=/\r\nContent-Type: text/html\r\n\r\n"}})",
       R"({"method":"Network.responseReceivedExtraInfo","params":{"headersText":"HTTP/1.1 200 OK\r\nSet-Cookie: [redacted]\r\nContent-Type: text/html\r\n\r\n"}})"},
      // A sign-in form's body.
      {R"({"method":"Network.requestWillBeSent","params":{"request":{"hasPostData":true,"postData":"user=ann&password=hunter2","postDataEntries":[{"bytes":"dXNlcj1hbm4mcGFzc3dvcmQ9aHVudGVyMg=="}]}}})",
       R"({"method":"Network.requestWillBeSent","params":{"request":{"hasPostData":true,"postData":"[redacted]","postDataEntries":"[redacted]"}}})"},
      // Local storage as an area's item list, as script results, and as the seed of each tab.
      {R"({"id":6,"result":{"entries":[["auth","s-41"],["theme","dark"]]}})",
       R"({"id":6,"result":{"entries":[["auth","[redacted]"],["theme","[redacted]"]]}})"},
      {R"({"id":8,"result":{"result":{"type":"string","value":"[[\"auth\",\"s-42\"], [\"n\",\"s-45\\\"b\"]]"}}})",
       R"({"id":8,"result":{"result":{"type":"string","value":"[[\"auth\",\"[redacted]\"], [\"n\",\"[redacted]\"]]"}}})"},
      {R"({"id":9,"result":{"result":{"type":"string","value":"{\"origin\":\"https://p.example\",\"items\":[[\"auth\",\"s-43\"]]}"}}})",
       R"({"id":9,"result":{"result":{"type":"string","value":"{\"origin\":\"https://p.example\",\"items\":[[\"auth\",\"[redacted]\"]]}"}}})"},
      {R"({"id":11,"method":"Page.addScriptToEvaluateOnNewDocument","params":{"runImmediately":true,"source":"(() => { const seed = {\"https://p.example\":[[\"auth\",\"s-44\"]]}; run(seed); })();"}})",
       R"({"id":11,"method":"Page.addScriptToEvaluateOnNewDocument","params":{"runImmediately":true,"source":"(() => { const seed = {\"https://p.example\":[[\"auth\",\"[redacted]\"]]}; run(seed); })();"}})"},
      // A message that reads only once its lone surrogate is repaired.
      {R"({"id":12,"result":{"cookies":[{"name":"session","value":"s3cr3t\ud800","domain":"p.example"}]}})",
       R"({"id":12,"result":{"cookies":[{"domain":"p.example","name":"session","value":"[redacted]"}]}})"},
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
    const std::string traced = trace_text(c.message);
    EXPECT_EQ(traced, c.traced);
    for (const char* secret : {"s3cr3t", "hunter2", "k-123", "t-9", "s-4", "eHl6", "dark"})
      EXPECT_EQ(traced.find(secret), std::string::npos) << secret;
  }
  // A command as it is written out, before any text exists.
  json cookie = {{"name", "a"}, {"value", "tok-3f9a1c"}, {"url", "u"}};
  json command = {{"id", 7}, {"method", "Storage.setCookies"}};
  command["params"]["cookies"] = json::array({cookie});
  EXPECT_EQ(
      trace_text(command),
      R"({"id":7,"method":"Storage.setCookies","params":{"cookies":[{"name":"a","url":"u","value":"[redacted]"}]}})");
}
