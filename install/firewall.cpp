#include <windows.h>
#include <oleauto.h>
#include <ntsecapi.h>

#include <cwchar>
// MinGW's libuuid lacks the firewall's class and interface identifiers: this
// translation unit defines them.
#include <initguid.h>
#include <netfw.h>

#include "firewall.h"

#include "handles.h"
#include "log.h"
#include "text.h"

// The trailing blank is part of the match: "ESET Security" contains the fragment, "ESETX" does
// not.
const wchar_t* const FwCompatProducts[] = {L"ESET "};
const int kFwCompatProductCount = sizeof(FwCompatProducts) / sizeof(FwCompatProducts[0]);
const wchar_t kFwExceptionName[] = L"Velto";

namespace {

// Capacity, in UTF-16 units with the terminator, of an expanded rule
// application name and of a product's display name.
constexpr DWORD kFwNameUnits = 260;

// One owned BSTR; null is a valid, empty value.
class TBstr {
public:
    TBstr() = default;
    explicit TBstr(const wchar_t* text) : str_(SysAllocString(text)) {}
    ~TBstr() { SysFreeString(str_); }
    // Not copyable: two owners would free the same string twice.
    TBstr(const TBstr&) = delete;
    TBstr& operator=(const TBstr&) = delete;
    BSTR Get() const { return str_; }
    // For a COM out parameter, which overwrites the pointer without freeing it; the old string
    // goes first, so an object can be reused without a leak.
    BSTR* Out()
    {
        SysFreeString(str_);
        str_ = nullptr;
        return &str_;
    }

private:
    BSTR str_ = nullptr;
};

// One VARIANT, cleared when it goes.
class TVariant {
public:
    // VariantClear reads the type field, so it must be valid even when nothing was ever stored.
    TVariant() { VariantInit(&var_); }
    ~TVariant() { VariantClear(&var_); }
    TVariant(const TVariant&) = delete;
    TVariant& operator=(const TVariant&) = delete;
    VARIANT* Get() { return &var_; }

private:
    VARIANT var_;
};

// Whether rule names programPath: its application name, with environment
// variables expanded, equals the path ignoring case.  Letter case is compared
// in the invariant locale so the answer does not depend on the user's.
bool RuleNamesProgram(INetFwRule* rule, const wchar_t* programPath)
{
    // A rule that is not tied to an application can have a null name; it does not count as naming
    // the program.
    TBstr name;
    if (FAILED(rule->get_ApplicationName(name.Out())) || !name.Get())
        return false;
    wchar_t expanded[kFwNameUnits];
    DWORD units = ExpandEnvironmentStringsW(name.Get(), expanded, kFwNameUnits);
    // The returned count includes the terminator and exceeds the buffer when the text did not fit:
    // 259 characters give 260 and pass, 260 give 261 and are refused rather than compared cut.
    if (units == 0 || units > kFwNameUnits)
        return false;
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, expanded, -1, programPath, -1) == CSTR_EQUAL;
}

// Calls visit(rule) for each rule of policy, in the collection's order, until
// the enumeration fails or runs dry.
template <typename Visit>
void ForEachRule(INetFwPolicy2* policy, Visit visit)
{
    TComPtr<INetFwRules> rules;
    if (FAILED(policy->get_Rules(rules.Out())) || !rules)
        return;
    TComPtr<IUnknown> enumUnknown;
    if (FAILED(rules->get__NewEnum(enumUnknown.Out())) || !enumUnknown)
        return;
    TComPtr<IEnumVARIANT> items;
    if (FAILED(enumUnknown->QueryInterface(__uuidof(IEnumVARIANT), items.OutVoid())) || !items)
        return;
    LONG count = 0;
    if (FAILED(rules->get_Count(&count)))
        return;
    for (LONG i = 0; i < count; i++) {
        TVariant item;
        ULONG fetched = 0;
        // Next reports a dry enumeration with S_FALSE, which FAILED does not catch, hence the test
        // of fetched.
        if (FAILED(items->Next(1, item.Get(), &fetched)) || fetched == 0)
            break;
        // The pointer taken from the variant is borrowed and lives as long as item; QueryInterface
        // below adds a reference of its own.
        VARIANT* v = item.Get();
        IUnknown* unknown = nullptr;
        if (V_VT(v) == VT_DISPATCH)
            unknown = V_DISPATCH(v);
        else if (V_VT(v) == VT_UNKNOWN)
            unknown = V_UNKNOWN(v);
        if (!unknown)
            continue;
        TComPtr<INetFwRule> rule;
        if (SUCCEEDED(unknown->QueryInterface(IID_INetFwRule, rule.OutVoid())) && rule)
            visit(rule.Get());
    }
}

void TallyRule(INetFwRule* rule, const wchar_t* programPath, FwRuleSurvey* survey)
{
    // Profiles are a bit mask: a rule for 6 (private and public) counts when the current profile
    // is 2, since 6 & 2 is 2, but not when it is 1.
    LONG profiles = 0;
    if (FAILED(rule->get_Profiles(&profiles)) || (static_cast<uint32_t>(profiles) & survey->profileTypes) == 0)
        return;
    if (!RuleNamesProgram(rule, programPath))
        return;
    survey->matched++;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    // A rule whose enabled state cannot be read is counted as disabled.
    if (SUCCEEDED(rule->get_Enabled(&enabled)) && enabled != VARIANT_FALSE) {
        survey->enabledMatched++;
        NET_FW_ACTION action = NET_FW_ACTION_BLOCK;
        // An unreadable action leaves the rule in enabledMatched only, so allowing plus blocking
        // can be less than enabledMatched.
        if (FAILED(rule->get_Action(&action)))
            return;
        if (action == NET_FW_ACTION_ALLOW)
            survey->allowing++;
        else
            survey->blocking++;
    } else {
        survey->disabledMatched++;
    }
}

TComPtr<INetFwPolicy2> NewPolicy()
{
    TComPtr<INetFwPolicy2> policy;
    if (FAILED(CoCreateInstance(CLSID_NetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwPolicy2,
                                policy.OutVoid())))
        policy.Reset();
    return policy;
}

}  // namespace

bool IsDomainMember()
{
    LSA_OBJECT_ATTRIBUTES attributes = {};
    LSA_HANDLE policy = nullptr;
    // LSA calls return an NTSTATUS, where negative values are failures.
    if (LsaOpenPolicy(nullptr, &attributes, POLICY_VIEW_LOCAL_INFORMATION, &policy) < 0)
        return false;
    bool member = false;
    void* info = nullptr;
    if (LsaQueryInformationPolicy(policy, PolicyPrimaryDomainInformation, &info) >= 0) {
        // The primary domain has a SID only when the computer is joined; a workgroup has just a
        // name.
        if (info)
            member = static_cast<POLICY_PRIMARY_DOMAIN_INFO*>(info)->Sid != nullptr;
        LsaFreeMemory(info);
    }
    LsaClose(policy);
    return member;
}

bool HasOtherFirewallIn(INetFwProducts* products)
{
    LONG count = 0;
    if (FAILED(products->get_Count(&count)) || count <= 0)
        return false;
    for (LONG i = 0; i < count; i++) {
        TComPtr<INetFwProduct> product;
        if (FAILED(products->Item(i, product.Out())) || !product)
            continue;
        TBstr name;
        if (product->get_DisplayName(name.Out()) != S_OK || !name.Get())
            continue;
        // A name is looked at in the first 259 units only, as the buffer holds.
        wchar_t text[kFwNameUnits];
        DWORD n = 0;
        for (const wchar_t* s = name.Get(); *s && n < kFwNameUnits - 1; s++)
            text[n++] = *s;
        text[n] = L'\0';
        for (int f = 0; f < kFwCompatProductCount; f++) {
            if (wcsstr(text, FwCompatProducts[f]))
                return false;
        }
    }
    return true;
}

bool HasOtherFirewall()
{
    TComPtr<INetFwProducts> products;
    if (FAILED(CoCreateInstance(CLSID_NetFwProducts, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwProducts,
                                products.OutVoid())) ||
        !products)
        return false;
    return HasOtherFirewallIn(products.Get());
}

void SurveyFirewallPolicy(INetFwPolicy2* policy, const wchar_t* programPath, FwRuleSurvey* survey)
{
    *survey = FwRuleSurvey{};
    LONG current = 0;
    if (FAILED(policy->get_CurrentProfileTypes(&current)))
        return;
    survey->profileTypes = static_cast<uint32_t>(current);
    // Runs from the lowest bit up and overwrites the answer each time: with 6, bit 2 is read first
    // and bit 4 decides. The test for 0 ends the loop should the top bit be shifted out.
    for (uint32_t bit = 1; bit != 0 && bit <= survey->profileTypes; bit <<= 1) {
        if (!(survey->profileTypes & bit))
            continue;
        VARIANT_BOOL on = VARIANT_FALSE;
        if (FAILED(policy->get_FirewallEnabled(static_cast<NET_FW_PROFILE_TYPE2>(bit), &on)))
            on = VARIANT_FALSE;
        survey->firewallEnabled = on != VARIANT_FALSE ? 1 : 0;
    }
    // With the firewall off the rule counts stay zero, while profileTypes keeps its value.
    if (!survey->firewallEnabled)
        return;
    ForEachRule(policy, [&](INetFwRule* rule) { TallyRule(rule, programPath, survey); });
}

bool SurveyFirewallRules(const wchar_t* programPath, FwRuleSurvey* survey)
{
    *survey = FwRuleSurvey{};
    TComPtr<INetFwPolicy2> policy = NewPolicy();
    if (!policy)
        return false;
    SurveyFirewallPolicy(policy.Get(), programPath, survey);
    return true;
}

void AllowBlockedRules(INetFwPolicy2* policy, const wchar_t* programPath)
{
    ForEachRule(policy, [&](INetFwRule* rule) {
        if (!RuleNamesProgram(rule, programPath))
            return;
        VARIANT_BOOL enabled = VARIANT_FALSE;
        if (FAILED(rule->get_Enabled(&enabled)) || enabled == VARIANT_FALSE)
            return;
        // Starts as allow, so that a failed read does not lead to a change.
        NET_FW_ACTION action = NET_FW_ACTION_ALLOW;
        if (SUCCEEDED(rule->get_Action(&action)) && action == NET_FW_ACTION_BLOCK)
            rule->put_Action(NET_FW_ACTION_ALLOW);
    });
}

bool AddFirewallApplication(const wchar_t* programPath)
{
    // Declared outside the block so that it outlives the manager and the local policy, which are
    // released at the closing brace.
    TComPtr<INetFwProfile> profile;
    {
        TComPtr<INetFwMgr> manager;
        if (FAILED(CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwMgr,
                                    manager.OutVoid())) ||
            !manager)
            return false;
        TComPtr<INetFwPolicy> local;
        if (FAILED(manager->get_LocalPolicy(local.Out())) || !local)
            return false;
        if (FAILED(local->get_CurrentProfile(profile.Out())))
            profile.Reset();
    }
    if (!profile)
        return false;
    TComPtr<INetFwAuthorizedApplications> applications;
    if (FAILED(profile->get_AuthorizedApplications(applications.Out())) || !applications)
        return false;
    TComPtr<INetFwAuthorizedApplication> application;
    if (FAILED(CoCreateInstance(CLSID_NetFwAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                                IID_INetFwAuthorizedApplication, application.OutVoid())) ||
        !application)
        return false;
    TBstr image(programPath);
    TBstr name(kFwExceptionName);
    // SysAllocString gives null when memory runs out.
    if (!image.Get() || !name.Get())
        return false;
    if (FAILED(application->put_ProcessImageFileName(image.Get())) || FAILED(application->put_Name(name.Get())))
        return false;
    return SUCCEEDED(applications->Add(application.Get()));
}

bool RegisterFirewallException(const wchar_t* programPath)
{
    Log("firewall exception: %s (%s)", WideToUtf8Temp(programPath),
        AddFirewallApplication(programPath) ? "added" : "failed");
    TComPtr<INetFwPolicy2> policy = NewPolicy();
    if (!policy)
        return false;
    AllowBlockedRules(policy.Get(), programPath);
    return true;
}
