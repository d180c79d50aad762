// Small in-process stand-ins for the firewall's COM objects.  Wine's firewall
// answers E_NOTIMPL for the profile state and the rule list, so the survey,
// the tally and the rule switching are shown on these.  Every object counts
// its references (a test checks that each goes back to the one the test
// holds) and every write other than the rule's action is counted as a
// forbidden change.
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <netfw.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fwfake {

// IUnknown and IDispatch for one interface; objects live as long as the test
// that made them, so the count only shows leaks and early releases.
template <typename Interface>
class TFake : public Interface {
public:
    // The COM interfaces declare no virtual destructor, so the fakes add one; Release never
    // deletes, and an object goes when its owner (a local, an enclosing object or a unique_ptr)
    // does.
    virtual ~TFake() = default;
    // Starts at 1 for the test's own reference. After balanced use it reads 1 again: 2 means one
    // reference was leaked, 0 means one Release too many.
    ULONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        // __uuidof(Interface) lets this one check serve each fake built on the template. All three
        // ids give the same pointer, because the interface derives from IDispatch and that from
        // IUnknown in a single chain.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, __uuidof(Interface))) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        // The null written just before matters: COM requires the out pointer to be cleared when an
        // interface is refused, and callers may test the pointer instead of the result.
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Only counts: at zero the object stays usable, so a test can still read its fields. The
    // counter is a plain ULONG, not an interlocked one, and calls must not come from several
    // threads at once. A Release at 0 wraps to 4294967295.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        // Late binding is not served, so code under test has to call the interface methods
        // directly, not through IDispatch names.
        return E_NOTIMPL;
    }
};

// One firewall rule.  A null application (hasApp false) reads as S_OK with no
// string, as a rule for a service or a port does.
class TRule : public TFake<INetFwRule> {
public:
    bool hasApp = true;
    // Used only while hasApp is true. An empty app with hasApp true gives a zero-length but
    // non-null BSTR, which is a different answer from the null of a rule without an application.
    std::wstring app;
    // A mask of NET_FW_PROFILE2_ bits, so one rule may cover several profiles, such as private (2)
    // and public (4) as 6.
    LONG profiles = NET_FW_PROFILE2_ALL;
    bool enabled = true;
    NET_FW_ACTION action = NET_FW_ACTION_BLOCK;
    // Preset answers for the getters. A failure code here is returned with the caller's variable
    // untouched; a success code such as S_FALSE is ignored and the getter answers S_OK with the
    // value. appResult differs: anything but S_OK is returned as it is.
    HRESULT profilesResult = S_OK;
    HRESULT appResult = S_OK;
    HRESULT enabledResult = S_OK;
    HRESULT actionResult = S_OK;
    // Doesn't answer INetFwRule (an element of some other kind).
    bool notARule = false;
    // Counts each put of the action, also one that writes the value already there, so a test can
    // tell a needless write from none.
    int actionWrites = 0;
    int otherWrites = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        // Only INetFwRule is refused. IUnknown and IDispatch still succeed, so the enumerator can
        // deliver the element as VT_DISPATCH and the refusal shows up when the caller asks for the
        // rule interface.
        if (notARule && IsEqualIID(iid, __uuidof(INetFwRule))) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        // The qualified name is needed: an unqualified call would come back to this override and
        // recurse without end.
        return TFake<INetFwRule>::QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE get_ApplicationName(BSTR* imagename) override
    {
        *imagename = nullptr;
        // The out string is already null here, so S_FALSE reaches the caller as a success code
        // without a string, a case that a check with SUCCEEDED alone would let through.
        if (appResult != S_OK)
            return appResult;
        // The string is a fresh allocation that the caller owns and must release with
        // SysFreeString.
        if (hasApp)
            *imagename = SysAllocString(app.c_str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Profiles(LONG* out) override
    {
        // The out variable is not written on failure, so a caller that skips the result goes on
        // with whatever its variable held before.
        if (FAILED(profilesResult))
            return profilesResult;
        *out = profiles;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* out) override
    {
        // When the read succeeds, true is answered as VARIANT_TRUE, which is -1, so code comparing
        // the answer with 1 or TRUE fails against this fake.
        if (FAILED(enabledResult))
            return enabledResult;
        *out = enabled ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Action(NET_FW_ACTION* out) override
    {
        if (FAILED(actionResult))
            return actionResult;
        *out = action;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Action(NET_FW_ACTION value) override
    {
        // Always succeeds, whatever actionResult says, since that preset covers reading alone. The
        // new value is stored, so a later get_Action returns it and a switch there and back can be
        // followed.
        actionWrites++;
        action = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR *) override { return E_NOTIMPL; }
    // From here on the setters count first and then refuse. The counter therefore catches an
    // attempt even when the caller ignores the error, and the rule's own fields stay as the test
    // set them. The matching getters refuse without counting.
    HRESULT STDMETHODCALLTYPE put_Name(BSTR) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Description(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Description(BSTR) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ApplicationName(BSTR) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ServiceName(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ServiceName(BSTR) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Protocol(LONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Protocol(LONG) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_LocalPorts(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_LocalPorts(BSTR) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RemotePorts(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RemotePorts(BSTR) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_LocalAddresses(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_LocalAddresses(BSTR) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IcmpTypesAndCodes(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IcmpTypesAndCodes(BSTR) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Direction(NET_FW_RULE_DIRECTION *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Direction(NET_FW_RULE_DIRECTION) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Interfaces(VARIANT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Interfaces(VARIANT) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_InterfaceTypes(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_InterfaceTypes(BSTR) override { otherWrites++; return E_NOTIMPL; }
    // Switching a rule by its enabled flag counts as a forbidden change too; get_Enabled keeps
    // answering from the field.
    HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Grouping(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Grouping(BSTR) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Profiles(LONG) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_EdgeTraversal(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_EdgeTraversal(VARIANT_BOOL) override { otherWrites++; return E_NOTIMPL; }
};

// The rules' enumerator: hands out each element as a VT_DISPATCH with a
// reference of its own.  A failing index makes Next fail there.
class TRuleEnum : public IEnumVARIANT {
public:
    // Borrowed pointers: the test keeps the rules alive for as long as the enumerator may be used.
    // Null entries are not allowed, because Next calls AddRef on each element it hands out.
    std::vector<TRule*> items;
    size_t next = 0;
    // Compared with the index of the element about to be delivered; SIZE_MAX is never reached, so
    // by default nothing fails. With failAt 1, the first Next delivers items[0] and the second
    // returns E_FAIL.
    size_t failAt = SIZE_MAX;
    // IEnumVARIANT derives straight from IUnknown, without IDispatch, so TFake does not fit and
    // the counting is repeated here under the same rule: 1 is the test's own reference.
    ULONG refs = 1;
    virtual ~TRuleEnum() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IEnumVARIANT)) {
            *out = static_cast<IEnumVARIANT*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* out, ULONG* fetched) override
    {
        // A caller asking for one element may pass null for fetched. Zeroing it first keeps the
        // count right on every early return below.
        if (fetched)
            *fetched = 0;
        // Elements are handed out one at a time only; a caller that asks for a batch gets an
        // error, not a short read.
        if (count != 1)
            return E_INVALIDARG;
        // Tested before the end of the list, so failAt equal to items.size() turns the normal end
        // into a failure. The position does not move, so calling Next again fails again until a
        // rewind.
        if (next == failAt)
            return E_FAIL;
        // S_FALSE is the regular end of the enumeration; the VARIANT is left as the caller passed
        // it.
        if (next >= items.size())
            return S_FALSE;
        TRule* rule = items[next++];
        // This reference belongs to the VARIANT and is given back when the caller clears it with
        // VariantClear; a forgotten clear leaves the rule's refs at 2.
        rule->AddRef();
        // The VARIANT is overwritten without being cleared, so a caller that reuses one in a loop
        // has to clear it between calls or lose the previous reference.
        V_VT(out) = VT_DISPATCH;
        V_DISPATCH(out) = rule;
        if (fetched)
            *fetched = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        next = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT**) override { return E_NOTIMPL; }
};

// The rule collection.  count is what Count answers; left at -1 it is the
// number of rules.
class TRules : public TFake<INetFwRules> {
public:
    // Held by value and shared by all callers of get__NewEnum, so there is one position: two walks
    // at the same time would disturb each other. Its items are also the source of the default
    // count.
    TRuleEnum enumerator;
    // Lets the count disagree with the list. With two rules, -1 answers 2, while 5 answers 5
    // although the enumeration still ends after two; 0 claims an empty list.
    LONG count = -1;
    HRESULT enumResult = S_OK;
    int otherWrites = 0;
    HRESULT STDMETHODCALLTYPE get_Count(LONG* out) override
    {
        *out = count >= 0 ? count : static_cast<LONG>(enumerator.items.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Add(INetFwRule*) override
    {
        // Adding a rule is counted and refused; the list that the enumerator walks stays
        // unchanged.
        otherWrites++;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Remove(BSTR) override
    {
        otherWrites++;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Item(BSTR, INetFwRule**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** out) override
    {
        *out = nullptr;
        if (FAILED(enumResult))
            return enumResult;
        // The enumerator is reused, so it must be rewound here; without this a second walk would
        // start where the first one stopped, typically at the end.
        enumerator.next = 0;
        // The caller receives a reference of its own, as from any COM getter, and has to release
        // it; the enumerator's refs then return to 1.
        enumerator.AddRef();
        *out = &enumerator;
        return S_OK;
    }
};

// The firewall policy: the current profile bits, the on/off state per
// profile bit, and the rules.
class TPolicy : public TFake<INetFwPolicy2> {
public:
    // A mask, since several profiles can be active at once: private and public together are 2 | 4
    // = 6. The state in the map is looked up per single bit.
    LONG current = NET_FW_PROFILE2_PRIVATE;
    std::map<LONG, bool> on;  // a profile bit missing here fails its query
    HRESULT currentResult = S_OK;
    TRules rules;
    HRESULT rulesResult = S_OK;
    // The profile of each get_FirewallEnabled call in call order, repeats included, so a test can
    // check which bits were queried and which were left alone.
    std::vector<LONG> askedProfiles;
    int otherWrites = 0;
    HRESULT STDMETHODCALLTYPE get_CurrentProfileTypes(LONG* out) override
    {
        if (FAILED(currentResult))
            return currentResult;
        *out = current;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_FirewallEnabled(NET_FW_PROFILE_TYPE2 profile, VARIANT_BOOL* out) override
    {
        // Recorded before the lookup, so a query that goes on to fail is listed as well.
        askedProfiles.push_back(profile);
        // find is used because on[profile] would insert a missing profile as false and so answer
        // "off" where a failure is wanted. A combined value such as 6 is not split: it fails
        // unless the map has that very key.
        auto it = on.find(profile);
        if (it == on.end())
            return E_FAIL;
        *out = it->second ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Rules(INetFwRules** out) override
    {
        *out = nullptr;
        if (FAILED(rulesResult))
            return rulesResult;
        // The rules object is part of the policy; the added reference is the caller's to release,
        // and rules.refs shows whether it did.
        rules.AddRef();
        *out = &rules;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_FirewallEnabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ExcludedInterfaces(NET_FW_PROFILE_TYPE2, VARIANT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ExcludedInterfaces(NET_FW_PROFILE_TYPE2, VARIANT) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2, VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2, VARIANT_BOOL) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_UnicastResponsesToMulticastBroadcastDisabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_UnicastResponsesToMulticastBroadcastDisabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ServiceRestriction(INetFwServiceRestriction **) override { return E_NOTIMPL; }
    // Changes policy state without being a put_ method, so it is counted like the setters; the
    // same goes for RestoreLocalFirewallDefaults.
    HRESULT STDMETHODCALLTYPE EnableRuleGroup(LONG, BSTR, VARIANT_BOOL) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsRuleGroupEnabled(LONG, BSTR, VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RestoreLocalFirewallDefaults() override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DefaultInboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_DefaultInboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DefaultOutboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_DefaultOutboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsRuleGroupCurrentlyEnabled(BSTR, VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_LocalPolicyModifyState(NET_FW_MODIFY_STATE *) override { return E_NOTIMPL; }
};

// One registered firewall product.
class TProduct : public TFake<INetFwProduct> {
public:
    std::wstring name;
    // S_OK gives the name, a failure gives null, and S_FALSE gives the name together with S_FALSE,
    // so a caller has to compare with S_OK to turn that last case down.
    HRESULT nameResult = S_OK;
    HRESULT STDMETHODCALLTYPE get_RuleCategories(VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RuleCategories(VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DisplayName(BSTR* out) override
    {
        *out = nullptr;
        if (nameResult != S_OK) {
            // S_FALSE with a name still is no answer.
            if (SUCCEEDED(nameResult))
                *out = SysAllocString(name.c_str());
            return nameResult;
        }
        *out = SysAllocString(name.c_str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DisplayName(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_PathToSignedProductExe(BSTR*) override { return E_NOTIMPL; }
};

// The registered-product list.
class TProducts : public TFake<INetFwProducts> {
public:
    // The list owns the products, while their refs count only what callers took. The two don't
    // clash because Release never deletes.
    std::vector<std::unique_ptr<TProduct>> items;
    HRESULT countResult = S_OK;
    HRESULT STDMETHODCALLTYPE get_Count(LONG* out) override
    {
        if (FAILED(countResult))
            return countResult;
        *out = static_cast<LONG>(items.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Register(INetFwProduct*, IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Item(LONG index, INetFwProduct** out) override
    {
        *out = nullptr;
        // Indexes run from 0: with two products 0 and 1 are valid, -1 and 2 are refused. The check
        // has to come before items[index], where a negative value would become a huge unsigned
        // one.
        if (index < 0 || index >= static_cast<LONG>(items.size()))
            return E_INVALIDARG;
        items[index]->AddRef();
        *out = items[index].get();
        return S_OK;
    }
    // Not offered, so the products have to be walked with get_Count and Item.
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
};

// --- The older interface, for the authorized-application entry ---------------

// One authorized-application entry as the program fills it in.  Whatever is
// put into it stays readable; a property never put reads as no string.
class TAuthorizedApp : public TFake<INetFwAuthorizedApplication> {
public:
    // These flags keep "never put" and "put as null" apart from an empty string: the getters
    // answer null for the first two and a zero-length BSTR for the last.
    bool hasName = false, hasImage = false;
    std::wstring name, image;
    // A failure code here makes the matching put return it and leave the stored value as it was,
    // so the property still reads as before.
    HRESULT putNameResult = S_OK;
    HRESULT putImageResult = S_OK;
    int otherWrites = 0;

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* out) override
    {
        *out = hasName ? SysAllocString(name.c_str()) : nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Name(BSTR value) override
    {
        if (FAILED(putNameResult))
            return putNameResult;
        // Putting null clears the property. The text is then set from an empty literal, because
        // assigning a null pointer to a std::wstring is undefined.
        hasName = value != nullptr;
        name = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ProcessImageFileName(BSTR* out) override
    {
        *out = hasImage ? SysAllocString(image.c_str()) : nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ProcessImageFileName(BSTR value) override
    {
        if (FAILED(putImageResult))
            return putImageResult;
        hasImage = value != nullptr;
        image = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IpVersion(NET_FW_IP_VERSION*) override { return E_NOTIMPL; }
    // Unlike the setters of the rule and the policy, these succeed, so the program carries on as
    // usual and the write is seen only in the counter.
    HRESULT STDMETHODCALLTYPE put_IpVersion(NET_FW_IP_VERSION) override { otherWrites++; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Scope(NET_FW_SCOPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Scope(NET_FW_SCOPE) override { otherWrites++; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR) override { otherWrites++; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL) override { otherWrites++; return S_OK; }
};

// An entry as Add was given it: read back through the interface at that
// moment, as the firewall reads it.  A property not set reads "(none)".
struct TAddedApp {
    std::wstring name;
    std::wstring image;
};

// The current profile's authorized applications.
class TAuthorizedApps : public TFake<INetFwAuthorizedApplications> {
public:
    // Entries in the order they were added. Nothing is merged: adding the same application twice
    // gives two entries and a count of 2.
    std::vector<TAddedApp> added;
    HRESULT addResult = S_OK;
    int otherWrites = 0;
    HRESULT STDMETHODCALLTYPE get_Count(LONG* out) override
    {
        *out = static_cast<LONG>(added.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Add(INetFwAuthorizedApplication* app) override
    {
        // A preset failure returns before the entry is read, so added holds only what was
        // accepted.
        if (FAILED(addResult))
            return addResult;
        TAddedApp entry;
        // The strings are copied now and no reference to the entry is kept. A property put after
        // Add therefore does not appear in the record, which exposes a wrong order of calls.
        entry.name = Read(app, &INetFwAuthorizedApplication::get_Name);
        entry.image = Read(app, &INetFwAuthorizedApplication::get_ProcessImageFileName);
        added.push_back(entry);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Remove(BSTR) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Item(BSTR, INetFwAuthorizedApplication**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown**) override { return E_NOTIMPL; }

private:
    // Takes the getter as a member pointer so that name and path go through the same reading and
    // freeing; the call is virtual and lands in the entry's own implementation.
    static std::wstring Read(INetFwAuthorizedApplication* app, HRESULT (STDMETHODCALLTYPE INetFwAuthorizedApplication::*get)(BSTR*))
    {
        BSTR value = nullptr;
        // A failed getter and a null string give the same text, while a zero-length BSTR is not
        // null and reads as an empty string.
        if (FAILED((app->*get)(&value)) || !value)
            return L"(none)";
        // The length comes from the BSTR itself, not from a search for the terminator, so embedded
        // null characters are kept. The copy must be made before the string is freed.
        std::wstring text(value, SysStringLen(value));
        SysFreeString(value);
        return text;
    }
};

// Leads from the current profile to its authorized applications, or fails there with appsResult;
// the setters are counted and refused, the other getters only refused.
class TProfile : public TFake<INetFwProfile> {
public:
    TAuthorizedApps apps;
    HRESULT appsResult = S_OK;
    int otherWrites = 0;
    HRESULT STDMETHODCALLTYPE get_AuthorizedApplications(INetFwAuthorizedApplications** out) override
    {
        *out = nullptr;
        if (FAILED(appsResult))
            return appsResult;
        // The list is a part of the profile, so the reference only records use; it does not keep
        // the list alive once the profile is gone.
        apps.AddRef();
        *out = &apps;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Type(NET_FW_PROFILE_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FirewallEnabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_FirewallEnabled(VARIANT_BOOL) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ExceptionsNotAllowed(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ExceptionsNotAllowed(VARIANT_BOOL) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(VARIANT_BOOL) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL) override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RemoteAdminSettings(INetFwRemoteAdminSettings**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IcmpSettings(INetFwIcmpSettings**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_GloballyOpenPorts(INetFwOpenPorts**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Services(INetFwServices**) override { return E_NOTIMPL; }
};

// The firewall manager, its local policy and that policy's current profile.
class TLocalPolicy : public TFake<INetFwPolicy> {
public:
    // Nested by value, as are the list in the profile and the policy in the manager: a single
    // TManager holds the whole chain, and a test can reach the end of it as policy.profile.apps.
    TProfile profile;
    HRESULT profileResult = S_OK;
    HRESULT STDMETHODCALLTYPE get_CurrentProfile(INetFwProfile** out) override
    {
        *out = nullptr;
        // The pointer is already null at this point, so a caller sees both the error and no
        // profile.
        if (FAILED(profileResult))
            return profileResult;
        profile.AddRef();
        *out = &profile;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetProfileByType(NET_FW_PROFILE_TYPE, INetFwProfile**) override { return E_NOTIMPL; }
};

// The entry point of the older interface: a caller goes from here to the local policy, its current
// profile and the application list, taking one reference at each step. A failure can be preset at
// the later steps, not at this one.
class TManager : public TFake<INetFwMgr> {
public:
    TLocalPolicy policy;
    int otherWrites = 0;
    HRESULT STDMETHODCALLTYPE get_LocalPolicy(INetFwPolicy** out) override
    {
        policy.AddRef();
        *out = &policy;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentProfileType(NET_FW_PROFILE_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RestoreDefaults() override { otherWrites++; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsPortAllowed(BSTR, NET_FW_IP_VERSION, LONG, BSTR, NET_FW_IP_PROTOCOL, VARIANT*, VARIANT*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE IsIcmpTypeAllowed(NET_FW_IP_VERSION, BSTR, BYTE, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
};

// --- The firewall's classes, replaced inside this process ---------------------

// A class factory handing out one fake object, or a fresh one per creation.
class TFactory : public IClassFactory {
public:
    // Hands out *object on every creation.
    explicit TFactory(IUnknown* object) : object_(object) {}
    // Makes a new entry per creation, kept in `made`.
    TFactory() = default;
    // Keeps each created entry until the factory goes, so a test can inspect it after the program
    // has released it. The unique_ptr keeps an entry's address fixed when the vector grows.
    std::vector<std::unique_ptr<TAuthorizedApp>> made;
    // What a new entry answers when its name or its path is put.
    HRESULT putNameResult = S_OK;
    HRESULT putImageResult = S_OK;
    ULONG refs = 1;
    virtual ~TFactory() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        *out = nullptr;
        // Aggregation is refused, as COM expects of a class that doesn't support it; nothing has
        // been created by then.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        IUnknown* object = object_;
        // No fixed object means a new entry for this call; passing null to the other constructor
        // has the same effect.
        if (!object) {
            made.push_back(std::make_unique<TAuthorizedApp>());
            // Copied when the entry is made, so presets have to be set on the factory before the
            // creation; changing them later affects only entries made afterwards.
            made.back()->putNameResult = putNameResult;
            made.back()->putImageResult = putImageResult;
            object = made.back().get();
        }
        // QueryInterface adds the caller's reference, so a new entry stands at 2 until the program
        // releases it. If the interface is refused, the entry stays in made with refs at 1.
        return object->QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    IUnknown* object_ = nullptr;
};

// One class registered for this apartment until the object goes: creating
// it in-process then gives the factory's object instead of the system's.
class TRegisteredClass {
public:
    // COM must be initialised on this thread first. COM holds references to the factory but its
    // Release never deletes it, so the factory must outlive this object: declare it earlier in the
    // same scope.
    TRegisteredClass(REFCLSID clsid, IClassFactory* factory)
    {
        // REGCLS_MULTIPLEUSE keeps the registration in place after the first creation, so one
        // factory can serve several. A failure is only remembered; the test has to ask
        // Registered().
        registered_ = SUCCEEDED(CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_));
    }
    ~TRegisteredClass()
    {
        // The cookie means something only after a successful registration. Revoking belongs on the
        // registering thread and before COM is uninitialised there.
        if (registered_)
            CoRevokeClassObject(cookie_);
    }
    // A copy would hold the same cookie and revoke the class a second time.
    TRegisteredClass(const TRegisteredClass&) = delete;
    TRegisteredClass& operator=(const TRegisteredClass&) = delete;
    bool Registered() const { return registered_; }

private:
    DWORD cookie_ = 0;
    bool registered_ = false;
};

}  // namespace fwfake
