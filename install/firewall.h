#pragma once
// Windows Firewall: the survey the install sequence decides on before it
// extracts, and the exception it registers afterwards.  Nothing here shows a
// message; every COM or LSA failure gives the neutral answer stated below
// (false, an all-zero survey, an unchanged firewall).  COM must be initialised
// on the calling thread.

#include <windows.h>
#include <netfw.h>

#include <cstdint>

// What the firewall says about one program path.  All zero when nothing was
// available.
struct FwRuleSurvey {
    uint32_t firewallEnabled;  // 1: on for the current profile (highest current profile bit wins)
    uint32_t matched;          // rules of a current profile that name the program
    uint32_t enabledMatched;   // of those, enabled
    uint32_t disabledMatched;  // of those, disabled
    uint32_t allowing;         // enabled matching rules that allow
    uint32_t blocking;         // enabled matching rules with any other action
    uint32_t profileTypes;     // current profile bits: 1 domain, 2 private, 4 public
};

// Display-name fragments (UTF-16, case sensitive, found anywhere in the name)
// of firewall products that leave Windows Firewall in charge.
extern const wchar_t* const FwCompatProducts[];
extern const int kFwCompatProductCount;

// The name under which the program is added as an authorized application.
extern const wchar_t kFwExceptionName[];

// True when the local computer is joined to a domain; false in a workgroup or
// when the security authority does not answer.
bool IsDomainMember();

// True when at least one firewall product is registered and none of them has
// a display name containing a FwCompatProducts fragment.  False when the
// product list is unavailable, empty, or holds a listed product.
bool HasOtherFirewall();

// Fills *survey for programPath (a full path, UTF-16); it is zeroed first and
// stays zero when the policy is unavailable.  Returns whether the firewall
// policy object could be created.
bool SurveyFirewallRules(const wchar_t* programPath, FwRuleSurvey* survey);

// Adds programPath as the authorized application kFwExceptionName, then turns
// every enabled blocking rule for it, in any profile, into an allowing one.
// No rule is created, removed, enabled or disabled.  False only when the
// firewall policy object is unavailable.
bool RegisterFirewallException(const wchar_t* programPath);

// Adds programPath under kFwExceptionName through the older firewall
// interface (current profile); returns whether the entry was accepted.
bool AddFirewallApplication(const wchar_t* programPath);

// The same operations on objects the caller supplies; the public ones above
// create the system's objects and call these.  The caller keeps its own
// references.

// Whether products (a registered-product list) holds a product other than a
// listed one and no listed one.  A name that cannot be read is passed over.
bool HasOtherFirewallIn(INetFwProducts* products);

// Fills *survey (zeroed first) from policy.
void SurveyFirewallPolicy(INetFwPolicy2* policy, const wchar_t* programPath, FwRuleSurvey* survey);

// Switches every enabled blocking rule of policy for programPath to allow.
void AllowBlockedRules(INetFwPolicy2* policy, const wchar_t* programPath);
