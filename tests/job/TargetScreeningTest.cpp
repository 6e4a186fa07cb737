/*
 * Runs URL lines through TargetScreening and checks the verdict, the completed URL and the log
 * lines, in that order of interest. A fake network supplies name lookups and the machine's
 * addresses, so the results do not depend on where the tests run, and its counters show when each
 * was asked. The cases follow a line from the added scheme through the structure, the host name
 * and the resolved address to the list of own addresses. The last test alone uses the system's
 * resolver and interfaces.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "job/ScreeningError.h"
#include "job/TargetScreening.h"
#include "url/UrlError.h"
#include "url/UrlParts.h"

using namespace quarn::job;

namespace {

// A resolver and a machine of the test's choosing, counting how often each is asked.
struct FakeNetwork {
  // A name missing here does not resolve, which is what the cases with 'https', '::1' and
  // 'unknown.example' count on. The private addresses stand beside special ones so that the two
  // groups can be told apart.
  std::map<std::string, std::string> names = {
      {"example.com", "93.184.216.34"},
      {"localhost", "127.0.0.1"},
      {"intranet.example", "10.1.2.3"},
      {"office.example", "172.16.0.1"},
      {"home.example", "192.168.5.5"},
      {"me.example", "192.168.1.20"},
      {"bcast.example", "192.168.1.255"},
      {"multicast.example", "224.0.0.1"},
      {"linklocal.example", "169.254.1.1"},
      {"reserved.example", "240.0.0.1"},
      {"broadcast.example", "255.255.255.255"},
      {"zero.example", "0.0.0.0"},
      {"loop5.example", "127.5.5.5"},
      {"garbled.example", "not-an-address"},
      {"127.0.0.1", "127.0.0.1"},  // a literal resolves to itself
  };
  std::vector<std::string> interfaces = {"127.0.0.1",     "::1",     "192.168.1.20",
                                         "192.168.1.255", "fe80::1", "192.168.1.20"};
  bool interfaces_fail = false;
  int resolutions = 0;
  int enumerations = 0;

  // Both callbacks hold a pointer to this object, so it must outlive the HostNetwork and a
  // TargetScreening built on it, and stay where it is.
  HostNetwork host_network() {
    return HostNetwork{[this](const std::string& name) -> std::optional<std::string> {
                         // Counted before the lookup, so an attempt that throws counts too.
                         ++resolutions;
                         if (name == "broken.example") throw ScreeningError("resolver exploded");
                         auto it = names.find(name);
                         // An unknown name gives nullopt and leads to a refusal with a reason,
                         // whereas the throw above stands for a resolver that breaks and is
                         // reported as a processing error.
                         if (it == names.end()) return std::nullopt;
                         return it->second;
                       },
                       [this]() -> std::vector<std::string> {
                         ++enumerations;
                         if (interfaces_fail) throw ScreeningError("no interfaces");
                         return interfaces;
                       }};
  }
};

struct Screened {
  bool passes;
  std::string url;
  std::vector<std::string> lines;
};

// Screens one line with a fresh TargetScreening and gathers what it logs. The URL comes back for
// refused lines too, with the scheme already added where it was absent.
Screened screen(FakeNetwork& network, const std::string& line,
                AddressPolicy policy = AddressPolicy::PublicOnly) {
  std::vector<std::string> lines;
  TargetScreening screening([&lines](const std::string& l) { lines.push_back(l); },
                            network.host_network(), policy);
  auto [passes, url] = screening.is_valid_url(line);
  return {passes, url, lines};
}

// Takes the parser's own message as the expected text, so the screening test checks that the
// message is passed on without fixing its wording.
std::string split_failure(const std::string& url) {
  try {
    quarn::url::split_url(url);
  } catch (const quarn::url::UrlError& e) {
    return e.what();
  }
  return "(no failure)";
}

struct ScreeningCase {
  const char* line;
  bool passes;
  const char* url;
  std::vector<std::string> lines;
};

}  // namespace

TEST(TargetScreening, screens_url_lines_as_a_start_button_does) {
  const std::vector<ScreeningCase> cases = {
      {"example.com", true, "https://example.com", {}},
      {"https://example.com/docs?q=1", true, "https://example.com/docs?q=1", {}},
      {"https://User:pw@Example.COM:8443/x", true, "https://User:pw@Example.COM:8443/x", {}},
      // Only the lower-case schemes count as present.
      {"HTTPS://example.com",
       false,
       "https://HTTPS://example.com",
       {"ERROR: Prohibited URL: https://HTTPS://example.com",
        "ERROR: The name 'https' does not resolve to an IPv4 address"}},
      {"http://example.com",
       false,
       "http://example.com",
       {"ERROR: Invalid URL scheme 'http' for URL: http://example.com, Valid Schemes: [https] ",
        "ERROR: Only https start URLs are crawled, and this one's scheme is 'http'"}},
      {"https://", false, "https://", {"ERROR: Invalid URL structure: https://"}},
      {"https:///path", false, "https:///path", {"ERROR: Invalid URL structure: https:///path"}},
      {"localhost",
       false,
       "https://localhost",
       {"ERROR: Prohibited URL: https://localhost",
        "ERROR: 'localhost' resolves to 127.0.0.1, a loopback address of this machine"}},
      {"https://unknown.example",
       false,
       "https://unknown.example",
       {"ERROR: Prohibited URL: https://unknown.example",
        "ERROR: The name 'unknown.example' does not resolve to an IPv4 address"}},
      {"https://:8080/",
       false,
       "https://:8080/",
       {"ERROR: Prohibited URL: https://:8080/", "ERROR: The URL names no host"}},
      // A line that is not a URL names no host that could be tried.
      {"not a url",
       false,
       "https://not a url",
       {"ERROR: Invalid URL structure: https://not a url"}},
      {"https://a..example/",
       false,
       "https://a..example/",
       {"ERROR: Invalid URL structure: https://a..example/"}},
      {"https://exa<mple.com/",
       false,
       "https://exa<mple.com/",
       {"ERROR: Invalid URL structure: https://exa<mple.com/"}},
      {"https://[::1]:8080/",
       false,
       "https://[::1]:8080/",
       {"ERROR: Prohibited URL: https://[::1]:8080/",
        "ERROR: The name '::1' does not resolve to an IPv4 address"}},
      {"https://[::1/",
       false,
       "https://[::1/",
       {"ERROR: Error processing URL 'https://[::1/': " + split_failure("https://[::1/")}},
      {"https://broken.example",
       false,
       "https://broken.example",
       {"ERROR: Error processing URL 'https://broken.example': resolver exploded"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A new network for each case keeps the cases independent of one another.
    FakeNetwork network;
    auto screened = screen(network, c.line);
    EXPECT_EQ(screened.passes, c.passes);
    EXPECT_EQ(screened.url, c.url);
    EXPECT_EQ(screened.lines, c.lines);
  }
}

TEST(TargetScreening, refuses_special_ranges_and_this_machine_but_allows_private_networks) {
  const std::vector<std::pair<std::string, bool>> hosts = {
      {"intranet.example", false}, {"office.example", false},   {"home.example", false},
      {"example.com", false},      {"localhost", true},         {"loop5.example", true},
      {"multicast.example", true}, {"linklocal.example", true}, {"reserved.example", true},
      {"broadcast.example", true}, {"zero.example", true},      {"me.example", true},
      {"bcast.example", true},     {"garbled.example", true},
  };
  for (const auto& [host, prohibited] : hosts) {
    SCOPED_TRACE(host);
    FakeNetwork network;
    // No log sink is given, since the verdict alone is compared here.
    TargetScreening screening(nullptr, network.host_network());
    EXPECT_EQ(screening.is_prohibited_address("https://" + host + "/page"), prohibited);
  }
}

TEST(TargetScreening, a_refused_address_names_the_rule_that_refused_it) {
  struct Case {
    const char* line;
    Refusal rule;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", Refusal::Loopback, "127.0.0.1 is a loopback address of this machine"},
      {"loop5.example", Refusal::Loopback,
       "'loop5.example' resolves to 127.5.5.5, a loopback address of this machine"},
      {"zero.example", Refusal::Loopback,
       "'zero.example' resolves to 0.0.0.0, a loopback address of this machine"},
      {"me.example:8443", Refusal::OwnAddress,
       "'me.example' resolves to 192.168.1.20, one of this machine's own addresses"},
      {"bcast.example", Refusal::OwnAddress,
       "'bcast.example' resolves to 192.168.1.255, one of this machine's own addresses"},
      {"multicast.example", Refusal::Special,
       "'multicast.example' resolves to 224.0.0.1, a multicast, link-local or reserved address"},
      {"linklocal.example", Refusal::Special,
       "'linklocal.example' resolves to 169.254.1.1, a multicast, link-local or reserved "
       "address"},
      {"broadcast.example", Refusal::Special,
       "'broadcast.example' resolves to 255.255.255.255, a multicast, link-local or reserved "
       "address"},
      {"garbled.example", Refusal::NotIpv4,
       "'garbled.example' resolves to not-an-address, which is not an IPv4 address"},
      {"nowhere.example", Refusal::Unresolved,
       "The name 'nowhere.example' does not resolve to an IPv4 address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    FakeNetwork network;
    std::vector<std::string> lines;
    TargetScreening screening([&](const std::string& line) { lines.push_back(line); },
                              network.host_network());
    // The qualified name is needed because this file has a Screened of its own, and the bare name
    // would be ambiguous here.
    quarn::job::Screened screened = screening.screen(c.line);
    EXPECT_FALSE(screened.passes);
    EXPECT_EQ(screened.refusal, c.rule);
    // An ASSERT, because the next checks index into the lines and must not run on a shorter list.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ERROR: Prohibited URL: " + screened.url);
    EXPECT_EQ(lines[1], std::string("ERROR: ") + c.reason);
  }
  // Only what a front end may allow for a site on this machine counts as local.
  for (Refusal local : {Refusal::Scheme, Refusal::Loopback, Refusal::OwnAddress})
    EXPECT_TRUE(refused_as_local(local));
  // These kinds are written out by hand, so a new Refusal has to be added to one of the two lists
  // to be covered.
  for (Refusal other : {Refusal::Structure, Refusal::NoHost, Refusal::Unresolved, Refusal::NotIpv4,
                        Refusal::Special, Refusal::UnknownOwner, Refusal::Failure})
    EXPECT_FALSE(refused_as_local(other));
}

TEST(TargetScreening, failed_interface_enumeration_counts_as_this_machine) {
  FakeNetwork network;
  // example.com has a public address and would pass otherwise. When the machine's addresses are
  // unknown, the screening refuses rather than lets through.
  network.interfaces_fail = true;
  auto screened = screen(network, "https://example.com");
  EXPECT_FALSE(screened.passes);
  // The listing error is logged when it happens, ahead of the usual pair of refusal and reason.
  EXPECT_EQ(screened.lines,
            (std::vector<std::string>{
                "ERROR: Error while checking if the IP address is local: no interfaces",
                "ERROR: Prohibited URL: https://example.com",
                "ERROR: This machine's addresses could not be listed, so 93.184.216.34 counts "
                "as one of them"}));
}

TEST(TargetScreening, resolves_and_enumerates_anew_for_every_url) {
  FakeNetwork network;
  TargetScreening screening(nullptr, network.host_network());
  EXPECT_TRUE(screening.is_valid_url("https://example.com").first);
  EXPECT_TRUE(screening.is_valid_url("https://example.com").first);
  // The same URL screened twice by one object costs two lookups and two listings, so no answer is
  // kept from the first call, and a name whose address changes is judged by its present one.
  EXPECT_EQ(network.resolutions, 2);
  EXPECT_EQ(network.enumerations, 2);

  // A range refusal decides before the interfaces are listed.
  EXPECT_FALSE(screening.is_valid_url("https://localhost").first);
  // The range rule needs an address, so the lookups rise from 2 to 3 while the listings stay at 2.
  EXPECT_EQ(network.resolutions, 3);
  EXPECT_EQ(network.enumerations, 2);
}

TEST(TargetScreening, allow_local_accepts_http_and_this_machine_but_not_a_broken_structure) {
  const std::vector<ScreeningCase> cases = {
      {"http://127.0.0.1:8080/", true, "http://127.0.0.1:8080/", {}},
      {"localhost:8080/docs", true, "https://localhost:8080/docs", {}},
      {"https://", false, "https://", {"ERROR: Invalid URL structure: https://"}},
      {"not a url",
       false,
       "https://not a url",
       {"ERROR: Invalid URL structure: https://not a url"}},
      {"http://Bücher.example./", true, "http://Bücher.example./", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    FakeNetwork network;
    auto screened = screen(network, c.line, AddressPolicy::AllowLocal);
    EXPECT_EQ(screened.passes, c.passes);
    EXPECT_EQ(screened.url, c.url);
    EXPECT_EQ(screened.lines, c.lines);
    // This policy makes no lookup at all, which is why a host the fake network does not know can
    // pass.
    EXPECT_EQ(network.resolutions, 0);
  }
}

TEST(TargetScreening, host_name_drops_user_information_and_port_and_is_lower_case) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://User:pw@Docs.Example.COM:8443/x", "docs.example.com"},
      {"https://a@b@Host.example/", "host.example"},
      {"https://[FE80::1]:80/", "fe80::1"},
      {"https://:8080/", std::nullopt},
      {"https://user@/", std::nullopt},
      {"example.com/path", std::nullopt},
  };
  for (const auto& [url, host] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(TargetScreening::get_dns_from_url(url), host);
  }
}

TEST(TargetScreening, local_ips_lists_each_address_once_in_order) {
  FakeNetwork network;
  TargetScreening screening(nullptr, network.host_network());
  // Six entries go in and five come out, with the repeated address kept at its first place.
  EXPECT_EQ(screening.get_local_ips(), (std::vector<std::string>{"127.0.0.1", "::1", "192.168.1.20",
                                                                 "192.168.1.255", "fe80::1"}));
  EXPECT_TRUE(screening.is_local_host("192.168.1.255"));
  // Compared as text, exactly.
  EXPECT_FALSE(screening.is_local_host("192.168.001.020"));
}

TEST(TargetScreening, system_network_knows_localhost_and_the_loopback_interface) {
  HostNetwork system = HostNetwork::system();
  EXPECT_EQ(system.resolve_ipv4("localhost"), "127.0.0.1");
  EXPECT_EQ(system.resolve_ipv4("127.0.0.1"), "127.0.0.1");
  // A valid address, but an IPv6 one, so a lookup for IPv4 has nothing to return and reports that
  // without throwing.
  EXPECT_EQ(system.resolve_ipv4("::1"), std::nullopt);
  // The explicit length keeps the NUL inside the string; built from the literal alone it would end
  // after "a". A name with a NUL in it must be an error, not a lookup of its first part.
  EXPECT_THROW(system.resolve_ipv4(std::string("a\0b", 3)), ScreeningError);

  TargetScreening screening(nullptr);
  auto local = screening.get_local_ips();
  // Searched for rather than compared as a whole list, because the other addresses differ from
  // machine to machine.
  EXPECT_NE(std::find(local.begin(), local.end(), "127.0.0.1"), local.end());
  EXPECT_TRUE(screening.is_prohibited_address("https://localhost/"));
}
