// The firewall operations: the tally, the profile state, the product rule and
// the rule switching on the fakes of fwfakes.h (Wine's firewall does not
// answer those), then the real objects under Wine, which must give neutral
// answers without crashing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "firewall.h"

#include <ntsecapi.h>
#include "fwfakes.h"

namespace {
using fwfake::TPolicy;
using fwfake::TProduct;
using fwfake::TProducts;
using fwfake::TRule;

// The path the fakes' rules are compared with. The spellings further down differ from it in letter
// case, by a variable, or in the file name.
constexpr wchar_t kProgram[] = L"C:\\Program Files\\Velto\\velto.exe";
// These are the single bits 1, 2 and 4, so public is the highest. The cases about which profile
// decides depend on that order.
constexpr LONG kDomain = NET_FW_PROFILE2_DOMAIN;
constexpr LONG kPrivate = NET_FW_PROFILE2_PRIVATE;
constexpr LONG kPublic = NET_FW_PROFILE2_PUBLIC;
constexpr NET_FW_ACTION kAllow = NET_FW_ACTION_ALLOW;
constexpr NET_FW_ACTION kBlock = NET_FW_ACTION_BLOCK;

// The test's own environment variables, for rules written with one.
class FirewallEnv : public ::testing::Environment {
public:
    // GoogleTest runs this before the first test. Passing nullptr removes the variable, so it is
    // unset even if the process inherited one of that name.
    void SetUp() override
    {
        SetEnvironmentVariableW(L"VELTO_FW_ROOT", L"C:\\Program Files");
        SetEnvironmentVariableW(L"VELTO_FW_LONG", std::wstring(300, L'x').c_str());
        SetEnvironmentVariableW(L"VELTO_FW_UNSET", nullptr);
    }
};
// Registered while statics are initialised, and so in place before the tests are run. GoogleTest
// takes ownership of the object, which is why nothing here deletes it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new FirewallEnv);

// One rule as a table row: a null app is a rule without an application.
struct RuleRow {
    LONG profiles;
    const wchar_t* app;
    bool enabled;
    NET_FW_ACTION action;
    // The three results are filled by position in the tables: action, then profiles, then
    // application. A row ending in kBlock, S_OK, E_FAIL therefore has a readable action and
    // unreadable profiles.
    HRESULT actionResult = S_OK;
    HRESULT profilesResult = S_OK;
    HRESULT appResult = S_OK;
    bool notARule = false;
};

// The order of these fields is the order of the numbers in the tables. For example {1, 1, 1, 0, 1,
// 0, kPrivate} means firewall on, one rule matched, that rule enabled, none disabled, one
// allowing, none blocking, private profile current.
struct Counters {
    uint32_t firewallEnabled, matched, enabledMatched, disabledMatched, allowing, blocking, profileTypes;
    bool operator==(const Counters&) const = default;
};

Counters Of(const FwRuleSurvey& s)
{
    return {s.firewallEnabled, s.matched, s.enabledMatched, s.disabledMatched, s.allowing, s.blocking, s.profileTypes};
}

// Lets a failed comparison print the counters by name, where GoogleTest would otherwise show the
// raw bytes.
std::ostream& operator<<(std::ostream& os, const Counters& c)
{
    return os << "{on " << c.firewallEnabled << ", matched " << c.matched << ", enabled " << c.enabledMatched
              << ", disabled " << c.disabledMatched << ", allowing " << c.allowing << ", blocking " << c.blocking
              << ", profiles " << c.profileTypes << "}";
}

// A policy holding the rows' rules, on for every current profile bit.
struct PolicyFixture {
    TPolicy policy;
    // Owns the rules, while the enumerator is given plain pointers to them. Each rule is allocated
    // on its own, so growing this vector does not move a rule and the pointers stay good.
    std::vector<std::unique_ptr<TRule>> rules;

    PolicyFixture(LONG current, const std::vector<RuleRow>& rows)
    {
        policy.current = current;
        // Visits the bits 1, 2 and 4. Tests about the profile state replace this map with their
        // own.
        for (LONG bit = 1; bit <= 4; bit <<= 1)
            policy.on[bit] = true;
        for (const RuleRow& r : rows) {
            auto rule = std::make_unique<TRule>();
            rule->profiles = r.profiles;
            // A missing application is recorded in this flag, and app then keeps its default, so
            // no null pointer is ever assigned to it.
            rule->hasApp = r.app != nullptr;
            if (r.app)
                rule->app = r.app;
            rule->enabled = r.enabled;
            rule->action = r.action;
            rule->actionResult = r.actionResult;
            rule->profilesResult = r.profilesResult;
            rule->appResult = r.appResult;
            rule->notARule = r.notARule;
            // The pointer has to be taken before the move on the next line, since rule is null
            // afterwards.
            policy.rules.enumerator.items.push_back(rule.get());
            rules.push_back(std::move(rule));
        }
    }

    // Every object is back at the one reference the fixture holds, and
    // nothing but rule actions was written.
    void ExpectReleasedAndUnchanged() const
    {
        // Call this after the operation under test has returned. A count above 1 means that it
        // kept a reference, and one below 1 that it released a reference it did not own.
        EXPECT_EQ(policy.refs, 1u);
        EXPECT_EQ(policy.rules.refs, 1u);
        EXPECT_EQ(policy.rules.enumerator.refs, 1u);
        EXPECT_EQ(policy.otherWrites, 0);
        EXPECT_EQ(policy.rules.otherWrites, 0);
        for (size_t i = 0; i < rules.size(); i++) {
            EXPECT_EQ(rules[i]->refs, 1u) << "rule " << i;
            EXPECT_EQ(rules[i]->otherWrites, 0) << "rule " << i;
        }
    }
};

// Every byte is 0xef, so a counter that the survey leaves unwritten reads 0xefefefef. Where a test
// expects zeros, it thereby proves that they were written and not just left over from
// initialisation.
FwRuleSurvey Sentinel()
{
    FwRuleSurvey s;
    memset(&s, 0xef, sizeof(s));
    return s;
}

// --- The tally of one rule ---------------------------------------------------

struct TallyCase {
    // Becomes the last part of the test's name, so it must be unique within its table and hold
    // just letters, digits and underscores.
    const char* label;
    LONG current;
    std::vector<RuleRow> rules;
    Counters expected;
};

// Without this GoogleTest would describe the parameter by dumping its bytes. The other PrintTo
// functions serve the same end.
void PrintTo(const TallyCase& c, std::ostream* os) { *os << c.label; }

class Tally : public ::testing::TestWithParam<TallyCase> {};

// A rule is counted when it shares a bit with the current profiles and its application, after
// expansion, is the program. Every matched rule then goes to enabled or disabled, and an enabled
// one with a readable action goes to allowing or blocking as well.
TEST_P(Tally, CountsTheRulesThatNameTheProgramInACurrentProfile)
{
    const TallyCase& c = GetParam();
    PolicyFixture f(c.current, c.rules);
    FwRuleSurvey s = Sentinel();
    SurveyFirewallPolicy(&f.policy, kProgram, &s);
    EXPECT_EQ(Of(s), c.expected);
    f.ExpectReleasedAndUnchanged();
}

const wchar_t kOtherCase[] = L"c:\\PROGRAM FILES\\velto\\VELTO.EXE";
const wchar_t kWithVariable[] = L"%VELTO_FW_ROOT%\\Velto\\velto.exe";
// Windows ignores case in the names of environment variables too, so this expands to the same
// folder as kWithVariable.
const wchar_t kVariableOtherCase[] = L"%velto_fw_root%\\VELTO\\Velto.Exe";
const wchar_t kOtherProgram[] = L"C:\\Program Files\\Velto\\vtcmd.exe";
// One character longer than kProgram, which catches a comparison that stops at the end of the
// shorter name.
const wchar_t kLonger[] = L"C:\\Program Files\\Velto\\velto.exe2";
// FirewallEnv removes this variable, so there is no value that could turn the text into kProgram.
const wchar_t kUnsetVariable[] = L"%VELTO_FW_UNSET%\\Velto\\velto.exe";
// Expands to 300 + 10 = 310 characters, more than MAX_PATH (260). Such a rule is expected to be
// passed over and not to match on a cut-off path.
const wchar_t kTooLong[] = L"%VELTO_FW_LONG%\\velto.exe";

// A disabled rule reaches neither action counter, and an enabled one with an action other than
// allow counts as blocking. In "mixed" the rules 1, 2, 3 and 7 match: three are enabled, of which
// one allows and two block, and one is disabled, which gives {1, 4, 3, 1, 1, 2}. Rule 4 is for the
// domain profile, rule 5 is no rule object, and rule 6 names another program. Rule 1 shares both
// current bits and is still counted once.
INSTANTIATE_TEST_SUITE_P(
    Rules, Tally,
    ::testing::Values(
        TallyCase{"exact_allow", kPrivate, {{kPrivate, kProgram, true, kAllow}}, {1, 1, 1, 0, 1, 0, kPrivate}},
        TallyCase{"exact_block", kPrivate, {{kPrivate, kProgram, true, kBlock}}, {1, 1, 1, 0, 0, 1, kPrivate}},
        TallyCase{"other_case_disabled", kPrivate, {{kPrivate, kOtherCase, false, kBlock}}, {1, 1, 0, 1, 0, 0, kPrivate}},
        TallyCase{"variable_allow", kPrivate, {{kPrivate, kWithVariable, true, kAllow}}, {1, 1, 1, 0, 1, 0, kPrivate}},
        TallyCase{"variable_other_case", kPrivate, {{kPrivate, kVariableOtherCase, true, kBlock}}, {1, 1, 1, 0, 0, 1, kPrivate}},
        TallyCase{"all_profiles", kPublic, {{NET_FW_PROFILE2_ALL, kProgram, true, kAllow}}, {1, 1, 1, 0, 1, 0, kPublic}},
        TallyCase{"one_of_several_bits", kPrivate, {{kDomain | kPrivate, kProgram, true, kAllow}}, {1, 1, 1, 0, 1, 0, kPrivate}},
        TallyCase{"other_profile", kPrivate, {{kPublic | kDomain, kProgram, true, kBlock}}, {1, 0, 0, 0, 0, 0, kPrivate}},
        TallyCase{"other_program", kPrivate, {{kPrivate, kOtherProgram, true, kBlock}}, {1, 0, 0, 0, 0, 0, kPrivate}},
        TallyCase{"longer_name", kPrivate, {{kPrivate, kLonger, true, kBlock}}, {1, 0, 0, 0, 0, 0, kPrivate}},
        TallyCase{"no_application", kPrivate, {{kPrivate, nullptr, true, kBlock}}, {1, 0, 0, 0, 0, 0, kPrivate}},
        TallyCase{"unset_variable", kPrivate, {{kPrivate, kUnsetVariable, true, kBlock}}, {1, 0, 0, 0, 0, 0, kPrivate}},
        TallyCase{"expansion_too_long", kPrivate, {{kPrivate, kTooLong, true, kBlock}}, {1, 0, 0, 0, 0, 0, kPrivate}},
        TallyCase{"other_action_blocks", kPrivate, {{kPrivate, kProgram, true, NET_FW_ACTION_MAX}}, {1, 1, 1, 0, 0, 1, kPrivate}},
        TallyCase{"action_unreadable", kPrivate, {{kPrivate, kProgram, true, kBlock, E_FAIL}}, {1, 1, 1, 0, 0, 0, kPrivate}},
        TallyCase{"profiles_unreadable", kPrivate, {{kPrivate, kProgram, true, kBlock, S_OK, E_FAIL}}, {1, 0, 0, 0, 0, 0, kPrivate}},
        TallyCase{"application_unreadable", kPrivate, {{kPrivate, kProgram, true, kBlock, S_OK, S_OK, E_FAIL}}, {1, 0, 0, 0, 0, 0, kPrivate}},
        // A mixed list under two current profiles: each rule once, whatever
        // number of current bits it shares; an element that is no rule is passed over.
        TallyCase{"mixed",
                  kPrivate | kPublic,
                  {{kPrivate | kPublic, kProgram, true, kAllow},
                   {kPublic, kWithVariable, true, kBlock},
                   {kPrivate, kOtherCase, false, kAllow},
                   {kDomain, kProgram, true, kBlock},
                   {kPrivate, kProgram, true, kBlock, S_OK, S_OK, S_OK, true},
                   {kPublic, kOtherProgram, true, kBlock},
                   {kPublic, kProgram, true, kBlock}},
                  {1, 4, 3, 1, 1, 2, kPrivate | kPublic}}),
    [](const auto& info) { return std::string(info.param.label); });

// --- The profile state ----------------------------------------------------------

struct ProfileCase {
    const char* label;
    LONG current;
    std::map<LONG, bool> on;  // a bit missing here fails its query
    uint32_t expectedEnabled;
    // The profile bits in the order in which the survey must query them, from the lowest to the
    // highest.
    std::vector<LONG> expectedAsked;
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.label; }

class Profiles : public ::testing::TestWithParam<ProfileCase> {};

// The last (highest) current profile bit decides; with the firewall off no
// rule is looked at, yet the current profile bits are reported.
TEST_P(Profiles, HighestCurrentBitDecidesAndOffLooksAtNoRule)
{
    const ProfileCase& c = GetParam();
    // The one rule applies to all profiles and blocks the program, so any walk over the rules
    // would show in the counters.
    PolicyFixture f(c.current, {{NET_FW_PROFILE2_ALL, kProgram, true, kBlock}});
    // Replaces the fixture's map, in which all three profiles are on.
    f.policy.on = c.on;
    FwRuleSurvey s = Sentinel();
    SurveyFirewallPolicy(&f.policy, kProgram, &s);
    // Checks that the survey asks about each current bit once and in ascending order, and about no
    // other bit.
    EXPECT_EQ(f.policy.askedProfiles, c.expectedAsked);
    if (c.expectedEnabled) {
        EXPECT_EQ(Of(s), (Counters{1, 1, 1, 0, 0, 1, static_cast<uint32_t>(c.current)}));
    } else {
        EXPECT_EQ(Of(s), (Counters{0, 0, 0, 0, 0, 0, static_cast<uint32_t>(c.current)}));
        EXPECT_EQ(f.policy.rules.enumerator.next, 0u) << "a rule was fetched with the firewall off";
    }
    f.ExpectReleasedAndUnchanged();
}

// The last answer replaces the earlier ones: private on and then public off gives 0, while domain
// off and then public on gives 1. In "second_unreadable" private is on but the query for public
// fails, and the result is 0, so a failed query counts as off and does not keep the previous
// answer. With no current bit nothing is asked and the result is 0, although private is marked on.
INSTANTIATE_TEST_SUITE_P(
    States, Profiles,
    ::testing::Values(ProfileCase{"one_on", kPrivate, {{kPrivate, true}}, 1, {kPrivate}},
                      ProfileCase{"one_off", kPublic, {{kPublic, false}}, 0, {kPublic}},
                      ProfileCase{"first_on_second_off", kPrivate | kPublic, {{kPrivate, true}, {kPublic, false}}, 0, {kPrivate, kPublic}},
                      ProfileCase{"first_off_second_on", kDomain | kPublic, {{kDomain, false}, {kPublic, true}}, 1, {kDomain, kPublic}},
                      ProfileCase{"three_last_on", kDomain | kPrivate | kPublic, {{kDomain, false}, {kPrivate, false}, {kPublic, true}}, 1, {kDomain, kPrivate, kPublic}},
                      ProfileCase{"second_unreadable", kPrivate | kPublic, {{kPrivate, true}}, 0, {kPrivate, kPublic}},
                      ProfileCase{"no_current_profile", 0, {{kPrivate, true}}, 0, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Survey, UnreadableCurrentProfilesLeaveEverythingZero)
{
    PolicyFixture f(kPrivate, {{kPrivate, kProgram, true, kBlock}});
    // This differs from a firewall that is off: there the profile bits are still reported, while
    // here they could not be read and stay zero as well.
    f.policy.currentResult = E_NOTIMPL;
    FwRuleSurvey s = Sentinel();
    SurveyFirewallPolicy(&f.policy, kProgram, &s);
    EXPECT_EQ(Of(s), (Counters{0, 0, 0, 0, 0, 0, 0}));
    f.ExpectReleasedAndUnchanged();
}

// The walk takes Count elements at most and stops where Next fails or runs
// dry; an unavailable rule list leaves the counters zero.
TEST(Survey, WalkStopsAtCountAtAFailingNextAndAtTheEnd)
{
    // Three identical blocking rules, so the blocking counter equals the number of elements the
    // walk took.
    std::vector<RuleRow> three(3, RuleRow{kPrivate, kProgram, true, kBlock});
    {
        PolicyFixture f(kPrivate, three);
        // Count says 2 while the enumerator holds 3, so the third rule must not be counted.
        f.policy.rules.count = 2;
        FwRuleSurvey s = Sentinel();
        SurveyFirewallPolicy(&f.policy, kProgram, &s);
        EXPECT_EQ(s.blocking, 2u);
        f.ExpectReleasedAndUnchanged();
    }
    {
        PolicyFixture f(kPrivate, three);
        // The first element is fetched and the second fetch fails. The rule counted before the
        // failure stays in the result.
        f.policy.rules.enumerator.failAt = 1;
        FwRuleSurvey s = Sentinel();
        SurveyFirewallPolicy(&f.policy, kProgram, &s);
        EXPECT_EQ(s.blocking, 1u);
        f.ExpectReleasedAndUnchanged();
    }
    {
        PolicyFixture f(kPrivate, three);
        // Count promises more than the 3 elements there are, so the walk has to end when Next has
        // nothing more to give.
        f.policy.rules.count = 10;
        FwRuleSurvey s = Sentinel();
        SurveyFirewallPolicy(&f.policy, kProgram, &s);
        EXPECT_EQ(s.blocking, 3u);
        f.ExpectReleasedAndUnchanged();
    }
    // Two ways to have no list: the policy refuses its rules, or the rules refuse their
    // enumerator. The firewall state and the profile bits are reported in both cases, since they
    // do not depend on the list.
    for (bool rulesFail : {true, false}) {
        PolicyFixture f(kPrivate, three);
        if (rulesFail)
            f.policy.rulesResult = E_NOTIMPL;
        else
            f.policy.rules.enumResult = E_NOTIMPL;
        FwRuleSurvey s = Sentinel();
        SurveyFirewallPolicy(&f.policy, kProgram, &s);
        EXPECT_EQ(Of(s), (Counters{1, 0, 0, 0, 0, 0, kPrivate})) << "rules fail " << rulesFail;
        f.ExpectReleasedAndUnchanged();
    }
}

// --- Switching blocking rules to allow ------------------------------------------

struct SwitchCase {
    const char* label;
    RuleRow rule;
    NET_FW_ACTION expectedAction;
    // Tells a rule left alone from one rewritten with the same value: "already_allowing" expects
    // the allow action and no write.
    int expectedWrites;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.label; }

class Switch : public ::testing::TestWithParam<SwitchCase> {};

// Only the current profile is private; the switching looks at every profile.
TEST_P(Switch, TurnsEnabledBlockingRulesOfTheProgramToAllowAndNothingElse)
{
    const SwitchCase& c = GetParam();
    PolicyFixture f(kPrivate, {c.rule});
    // Unlike the survey, this does not ask whether a rule applies to a current profile.
    AllowBlockedRules(&f.policy, kProgram);
    EXPECT_EQ(f.rules[0]->action, c.expectedAction);
    EXPECT_EQ(f.rules[0]->actionWrites, c.expectedWrites);
    // Turning a rule to allow must not enable it or change the profiles it applies to.
    EXPECT_EQ(f.rules[0]->enabled, c.rule.enabled);
    EXPECT_EQ(f.rules[0]->profiles, c.rule.profiles);
    f.ExpectReleasedAndUnchanged();
}

// The test for blocking is stricter here than in the survey. NET_FW_ACTION_MAX is tallied as
// blocking, yet it is not NET_FW_ACTION_BLOCK and so stays as it is. A rule whose action cannot be
// read is not written either, even though the fake holds a block.
INSTANTIATE_TEST_SUITE_P(
    Rules, Switch,
    ::testing::Values(SwitchCase{"blocking_not_current_profile", {kPublic, kProgram, true, kBlock}, kAllow, 1},
                      SwitchCase{"blocking_current_profile", {kPrivate, kProgram, true, kBlock}, kAllow, 1},
                      SwitchCase{"blocking_variable_other_case", {kDomain, kVariableOtherCase, true, kBlock}, kAllow, 1},
                      SwitchCase{"already_allowing", {kPublic, kProgram, true, kAllow}, kAllow, 0},
                      SwitchCase{"disabled_blocking", {kPublic, kProgram, false, kBlock}, kBlock, 0},
                      SwitchCase{"other_program", {kPublic, kOtherProgram, true, kBlock}, kBlock, 0},
                      SwitchCase{"no_application", {kPublic, nullptr, true, kBlock}, kBlock, 0},
                      SwitchCase{"other_action_kept", {kPublic, kProgram, true, NET_FW_ACTION_MAX}, NET_FW_ACTION_MAX, 0},
                      SwitchCase{"action_unreadable", {kPublic, kProgram, true, kBlock, E_FAIL}, kBlock, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// A blocking rule for the program outside the current profile is not in the
// survey, and the switching still turns it; one in the current profile is
// counted as blocking before and allowing after.
TEST(Switch, SurveyBeforeAndAfter)
{
    PolicyFixture f(kPrivate, {{kPublic, kProgram, true, kBlock}, {kPrivate, kOtherCase, true, kBlock}});
    FwRuleSurvey before = Sentinel();
    SurveyFirewallPolicy(&f.policy, kProgram, &before);
    EXPECT_EQ(Of(before), (Counters{1, 1, 1, 0, 0, 1, kPrivate}));
    AllowBlockedRules(&f.policy, kProgram);
    FwRuleSurvey after = Sentinel();
    SurveyFirewallPolicy(&f.policy, kProgram, &after);
    EXPECT_EQ(Of(after), (Counters{1, 1, 1, 0, 1, 0, kPrivate}));
    // The first rule is for the public profile and appears in neither survey, so its action has to
    // be read from the fake directly.
    EXPECT_EQ(f.rules[0]->action, kAllow);
    f.ExpectReleasedAndUnchanged();
}

// --- Other firewall products ------------------------------------------------------

struct ProductCase {
    const char* label;
    std::vector<std::wstring> names;
    HRESULT nameResult;  // for every product
    bool expected;
};

void PrintTo(const ProductCase& c, std::ostream* os) { *os << c.label; }

class Products : public ::testing::TestWithParam<ProductCase> {};

// The answer is true when at least one product is registered and none of the names read contains
// the listed fragment. One listed product is enough to make it false, wherever it stands in the
// list.
TEST_P(Products, OtherFirewallUnlessAListedOneIsRegistered)
{
    const ProductCase& c = GetParam();
    TProducts products;
    for (const std::wstring& n : c.names) {
        auto p = std::make_unique<TProduct>();
        p->name = n;
        p->nameResult = c.nameResult;
        products.items.push_back(std::move(p));
    }
    EXPECT_EQ(HasOtherFirewallIn(&products), c.expected);
    EXPECT_EQ(products.refs, 1u);
    for (const auto& p : products.items)
        EXPECT_EQ(p->refs, 1u);
}

// The fragment is matched with its case and its trailing space, anywhere in the name. After 254
// filler characters its five characters end at 259 and it is found; after 256 they would end at
// 261 and it is not, which fits a buffer of 260 with its terminating null. A name is used only
// when the call returns exactly S_OK, so with S_FALSE or E_FAIL the product counts as some other
// firewall.
INSTANTIATE_TEST_SUITE_P(
    Names, Products,
    ::testing::Values(ProductCase{"none", {}, S_OK, false},
                      ProductCase{"other_alone", {L"Shieldwall Firewall"}, S_OK, true},
                      ProductCase{"listed_alone", {L"ESET Smart Security"}, S_OK, false},
                      ProductCase{"listed_after_others", {L"Shieldwall", L"Netguard Pro", L"ESET NOD32"}, S_OK, false},
                      ProductCase{"listed_first", {L"ESET Internet", L"Shieldwall"}, S_OK, false},
                      ProductCase{"fragment_inside_name", {L"Shieldwall", L"My ESET Suite"}, S_OK, false},
                      ProductCase{"fragment_other_case", {L"eset smart security"}, S_OK, true},
                      ProductCase{"fragment_without_space", {L"ESET", L"ESETfw"}, S_OK, true},
                      ProductCase{"fragment_past_buffer", {std::wstring(256, L'x') + L"ESET Suite"}, S_OK, true},
                      ProductCase{"fragment_at_buffer_end", {std::wstring(254, L'x') + L"ESET Suite"}, S_OK, false},
                      ProductCase{"names_unreadable", {L"ESET Smart Security"}, E_FAIL, true},
                      ProductCase{"names_not_exactly_ok", {L"ESET Smart Security"}, S_FALSE, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Products, UnreadableCountMeansNoOtherFirewall)
{
    TProducts products;
    auto p = std::make_unique<TProduct>();
    p->name = L"Shieldwall";
    products.items.push_back(std::move(p));
    // The opposite of an unreadable name: if the number of products is unknown the answer is
    // false, although an unlisted product is registered.
    products.countResult = E_NOTIMPL;
    EXPECT_FALSE(HasOtherFirewallIn(&products));
}

// --- The real objects under Wine -----------------------------------------------------

class ComApartment : public ::testing::Test {
protected:
    // S_FALSE, for a thread that has COM already, passes as well. It too has to be balanced by a
    // CoUninitialize, which TearDown makes.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }
};

// What Wine answers is printed, so a change of Wine shows in the log.  Wine
// is never in a domain and has no firewall products; its policy object
// exists but answers nothing about profiles or rules.
TEST_F(ComApartment, RealFirewallAndSecurityAuthorityGiveNeutralAnswers)
{
    EXPECT_FALSE(IsDomainMember());
    EXPECT_FALSE(HasOtherFirewall());

    FwRuleSurvey s = Sentinel();
    // The result tells whether the policy object could be created. It says nothing about whether
    // that object answered, which is why the counters are checked separately.
    bool policy = SurveyFirewallRules(kProgram, &s);
    std::printf("wine: policy object %d, survey {%u %u %u %u %u %u %u}\n", policy, s.firewallEnabled, s.matched,
                s.enabledMatched, s.disabledMatched, s.allowing, s.blocking, s.profileTypes);
    EXPECT_EQ(Of(s), (Counters{0, 0, 0, 0, 0, 0, 0}));

    bool added = AddFirewallApplication(kProgram);
    bool registered = RegisterFirewallException(kProgram);
    std::printf("wine: added %d, registered %d\n", added, registered);
    // The result of registering follows the policy object and not the added entry, so the value of
    // added is printed but not compared.
    EXPECT_EQ(registered, policy);

    // Once more after the registration: Wine stores nothing, so nothing changed.
    FwRuleSurvey again = Sentinel();
    EXPECT_EQ(SurveyFirewallRules(kProgram, &again), policy);
    EXPECT_EQ(Of(again), Of(s));
}

// --- The authorized-application entry -------------------------------------------------

// The firewall's classes replaced by the fakes for this apartment, so that the
// public operations create them as they would the system's.  The policy
// holds one blocking rule for the program, outside the current profile.
class FakeFirewall : public ComApartment {
protected:
    void SetUp() override
    {
        // The apartment has to exist before a class can be registered in it, so the base class
        // goes first.
        ComApartment::SetUp();
        policy2.current = kPrivate;
        policy2.on[kPrivate] = true;
        rule.profiles = kPublic;
        rule.app = kInstalled;
        policy2.rules.enumerator.items.push_back(&rule);
        // COM is up only now.
        manager = std::make_unique<fwfake::TRegisteredClass>(CLSID_NetFwMgr, &mgrFactory);
        entries = std::make_unique<fwfake::TRegisteredClass>(CLSID_NetFwAuthorizedApplication, &entryFactory);
        policies = std::make_unique<fwfake::TRegisteredClass>(CLSID_NetFwPolicy2, &policyFactory);
        // If a registration failed, creating that class could reach the system's own firewall
        // objects, so the test must not go on.
        ASSERT_TRUE(manager->Registered() && entries->Registered() && policies->Registered());
    }
    void TearDown() override
    {
        // The registrations are withdrawn while COM is still up. Left to the fixture's destructor,
        // they would go after CoUninitialize.
        manager.reset();
        entries.reset();
        policies.reset();
        ComApartment::TearDown();
    }

    // An install folder with characters outside every ANSI code page, so that a
    // path taken through one comes out changed.
    static constexpr wchar_t kInstalled[] = L"C:\\users\\Zo\u00eb\\AppData\\Local\\Velto \u30d9\u30eb\u30c8\\velto.exe";

    // The manager, the policy and the rule are members of the fixture, and the factories get plain
    // pointers to the first two. They have to outlive the registrations, which TearDown ends.
    fwfake::TManager mgr;
    fwfake::TPolicy policy2;
    TRule rule;
    fwfake::TFactory mgrFactory{&mgr};
    // Given no object of its own, unlike the other two factories. The entries it makes are kept in
    // its made list, where the tests inspect them afterwards.
    fwfake::TFactory entryFactory;
    fwfake::TFactory policyFactory{&policy2};
    std::unique_ptr<fwfake::TRegisteredClass> manager, entries, policies;

    // The entries accepted by the current profile, reached through the manager and its policy. An
    // entry that was made but refused is in entryFactory.made and not here.
    const std::vector<fwfake::TAddedApp>& Added() const { return mgr.policy.profile.apps.added; }
};

// The exception is one entry of the current profile, named exactly "Velto",
// for exactly the installed program; the blocking rule is switched as well,
// and every object is given back.
TEST_F(FakeFirewall, RegisteringAddsTheProgramUnderItsNameAndSwitchesItsRules)
{
    EXPECT_TRUE(RegisterFirewallException(kInstalled));
    ASSERT_EQ(Added().size(), 1u);
    EXPECT_EQ(Added()[0].name, L"Velto");
    EXPECT_EQ(Added()[0].image, kInstalled);
    EXPECT_EQ(rule.action, kAllow);
    EXPECT_EQ(rule.otherWrites, 0);
    ASSERT_EQ(entryFactory.made.size(), 1u);
    EXPECT_EQ(entryFactory.made[0]->otherWrites, 0) << "only the name and the path are set";
    // Every object on the way from the manager down to the list of applications must be back at
    // the one reference it started with.
    EXPECT_EQ(mgr.refs, 1u);
    EXPECT_EQ(mgr.policy.refs, 1u);
    EXPECT_EQ(mgr.policy.profile.refs, 1u);
    EXPECT_EQ(mgr.policy.profile.apps.refs, 1u);
    EXPECT_EQ(entryFactory.made[0]->refs, 1u);
    EXPECT_EQ(policy2.refs, 1u);
    EXPECT_EQ(rule.refs, 1u);
}

// An entry that could not be completed is never added, and a refused one is
// reported; registering still switches the rules.
TEST_F(FakeFirewall, AnEntryWithoutItsNameOrPathIsNotAdded)
{
    // Each row lets one step fail: setting the name, setting the path, adding the entry, or
    // getting the current profile.
    struct {
        const char* what;
        HRESULT putName, putImage, add, profile;
    } const rows[] = {
        {"name refused", E_FAIL, S_OK, S_OK, S_OK},
        {"path refused", S_OK, E_FAIL, S_OK, S_OK},
        {"entry refused", S_OK, S_OK, E_ACCESSDENIED, S_OK},
        {"no current profile", S_OK, S_OK, S_OK, E_FAIL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        mgr.policy.profile.apps.added.clear();
        entryFactory.putNameResult = row.putName;
        entryFactory.putImageResult = row.putImage;
        mgr.policy.profile.apps.addResult = row.add;
        mgr.policy.profileResult = row.profile;
        // The registration in the previous row turned the rule to allow, so it is set back.
        // Otherwise the check for allow below would pass without any switching.
        rule.action = kBlock;
        EXPECT_FALSE(AddFirewallApplication(kInstalled));
        // Registering tries to add the entry as well and fails at the same step, but still returns
        // true because the policy object was there.
        EXPECT_TRUE(RegisterFirewallException(kInstalled));
        EXPECT_TRUE(Added().empty());
        EXPECT_EQ(rule.action, kAllow);
        EXPECT_EQ(mgr.refs, 1u);
        EXPECT_EQ(mgr.policy.profile.refs, 1u);
        // The made list is not cleared between rows, so this also covers the entries of the
        // earlier ones.
        for (const auto& entry : entryFactory.made)
            EXPECT_EQ(entry->refs, 1u);
    }
}

// Wine's raw answers, printed for the log: which calls the neutral answers
// above come from.
TEST_F(ComApartment, PrintsWhatTheSystemAnswers)
{
    LSA_OBJECT_ATTRIBUTES attributes = {};
    LSA_HANDLE lsa = nullptr;
    NTSTATUS open = LsaOpenPolicy(nullptr, &attributes, POLICY_VIEW_LOCAL_INFORMATION, &lsa);
    // The starting values show in the log what was never answered. A query that was not made
    // prints 0xffffffff, and the SID starts as 1, which is no real pointer, so a printed null
    // means that the system answered without a domain SID.
    NTSTATUS query = -1;
    const void* sid = reinterpret_cast<const void*>(1);
    // An NTSTATUS is a failure when negative, so zero and above count as success.
    if (open >= 0) {
        void* info = nullptr;
        query = LsaQueryInformationPolicy(lsa, PolicyPrimaryDomainInformation, &info);
        if (query >= 0 && info)
            sid = static_cast<POLICY_PRIMARY_DOMAIN_INFO*>(info)->Sid;
        // The SID lies inside this buffer, so its address is taken before the buffer is freed.
        // After that the address is just printed and not followed.
        LsaFreeMemory(info);
        LsaClose(lsa);
    }
    std::printf("wine: LsaOpenPolicy 0x%08lx, primary domain query 0x%08lx, domain SID %p\n",
                static_cast<unsigned long>(open), static_cast<unsigned long>(query), sid);

    INetFwProducts* products = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_NetFwProducts, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwProducts,
                                  reinterpret_cast<void**>(&products));
    std::printf("wine: NetFwProducts 0x%08lx\n", static_cast<unsigned long>(hr));
    if (products)
        products->Release();

    INetFwPolicy2* policy = nullptr;
    hr = CoCreateInstance(CLSID_NetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwPolicy2,
                          reinterpret_cast<void**>(&policy));
    std::printf("wine: NetFwPolicy2 0x%08lx\n", static_cast<unsigned long>(hr));
    // A failed creation must leave the pointer null, since the check below goes by the pointer
    // alone.
    ASSERT_TRUE(SUCCEEDED(hr) || !policy);
    if (!policy)
        return;
    LONG current = 0;
    VARIANT_BOOL on = VARIANT_FALSE;
    HRESULT currentHr = policy->get_CurrentProfileTypes(&current);
    HRESULT onHr = policy->get_FirewallEnabled(NET_FW_PROFILE2_PRIVATE, &on);
    INetFwRules* rules = nullptr;
    HRESULT rulesHr = policy->get_Rules(&rules);
    // Both results start as E_POINTER and the count as -1, so the log tells calls that were not
    // made, for want of a rule list, from calls that returned something else.
    HRESULT enumHr = E_POINTER;
    LONG count = -1;
    HRESULT countHr = E_POINTER;
    if (SUCCEEDED(rulesHr) && rules) {
        IUnknown* e = nullptr;
        enumHr = rules->get__NewEnum(&e);
        // Goes by the pointer and not by the result, so a reference is given back whatever code
        // came with it.
        if (e)
            e->Release();
        countHr = rules->get_Count(&count);
        rules->Release();
    }
    std::printf("wine: CurrentProfileTypes 0x%08lx, FirewallEnabled 0x%08lx, Rules 0x%08lx, _NewEnum 0x%08lx, "
                "Count 0x%08lx (%ld)\n",
                static_cast<unsigned long>(currentHr), static_cast<unsigned long>(onHr),
                static_cast<unsigned long>(rulesHr), static_cast<unsigned long>(enumHr),
                static_cast<unsigned long>(countHr), static_cast<long>(count));
    policy->Release();
}

// Without COM on the thread nothing can be created: the same neutral answers.
TEST(NoCom, EveryOperationGivesItsNeutralAnswer)
{
    // Uses a plain TEST and not ComApartment, whose SetUp would initialise COM on the thread.
    EXPECT_FALSE(IsDomainMember());
    EXPECT_FALSE(HasOtherFirewall());
    FwRuleSurvey s = Sentinel();
    // False means that there was no policy object. The survey is cleared all the same, as the next
    // check shows, so a caller that ignores the result reads zeros.
    EXPECT_FALSE(SurveyFirewallRules(kProgram, &s));
    EXPECT_EQ(Of(s), (Counters{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(AddFirewallApplication(kProgram));
    // Here registering does fail, because its result depends on the policy object and none can be
    // created.
    EXPECT_FALSE(RegisterFirewallException(kProgram));
}

}  // namespace
