// An intrusive, chained hash table.  Entries derive from the node class and
// carry their own links and key, so filing costs no allocation and a node can
// take itself out of its ring without the table.  Callers compute the key and
// the table confirms a match through the virtual Matches.
#pragma once

#include <cstdint>
#include <new>

template <typename K>
class THashObjT {
public:
    THashObjT* prior = nullptr; // previous node in the bucket ring; null while unfiled
    THashObjT* next = nullptr;  // next node in the bucket ring; null while unfiled
    K key = 0;                  // key under which the node was last filed

    THashObjT() = default;
    THashObjT(const THashObjT&) = delete;
    THashObjT& operator=(const THashObjT&) = delete;

    // Takes the node out of its ring; the table's count is not changed (the
    // node does not know its table).  A sentinel (prior == this) stays put.
    virtual ~THashObjT()
    {
        if (prior && prior != this)
            Unlink();
    }

    // Links the node in right after head (the front of the ring).
    virtual bool LinkInto(THashObjT* head)
    {
        if (prior)
            return false;
        next = head->next;
        prior = head;
        head->next->prior = this;
        head->next = this;
        return true;
    }

    virtual bool Unlink()
    {
        if (!prior)
            return false;
        prior->next = next;
        next->prior = prior;
        prior = nullptr;
        next = nullptr;
        return true;
    }
};

template <typename K>
class THashTblT {
public:
    using Node = THashObjT<K>;

    Node* buckets = nullptr; // bucketCount sentinels; null when there is no array
    int bucketCount = 0;
    int entryCount = 0;      // filed through Insert, not yet taken out
    int ownsEntries = true;  // Clear deletes the filed nodes

    explicit THashTblT(int count) { InitBuckets(count); }
    THashTblT(const THashTblT&) = delete;
    THashTblT& operator=(const THashTblT&) = delete;

    // Does node hold the value that value points to?  Called only for nodes
    // whose key equals the looked-up key.
    virtual bool Matches(Node* node, const void* value) = 0;

    virtual ~THashTblT() { Clear(); }

    // Builds an empty bucket array.  Does not free an earlier array: callers
    // use it only after Clear.  False only if no array could be made.
    virtual bool InitBuckets(int count)
    {
        bucketCount = count;
        // No bucket, no index to pick: refuse rather than divide by zero later.
        buckets = count > 0 ? new (std::nothrow) Node[count] : nullptr;
        if (!buckets)
            return false;
        for (int i = 0; i < count; i++) {
            buckets[i].prior = &buckets[i];
            buckets[i].next = &buckets[i];
        }
        entryCount = 0;
        return true;
    }

    virtual void Clear()
    {
        if (!buckets)
            return;
        if (ownsEntries) {
            for (int i = 0; i < bucketCount && entryCount > 0; i++) {
                Node* head = &buckets[i];
                for (Node* node = head->next; node != head;) {
                    Node* following = node->next;
                    delete node; // its destructor unlinks it
                    entryCount--;
                    node = following;
                }
            }
        }
        delete[] buckets;
        buckets = nullptr;
        entryCount = 0;
    }

    // Without a bucket array (after Clear) the node stays unfiled and the
    // caller keeps it.  A node that is filed already (here or elsewhere) is
    // left as it is, key included: a new key would no longer match its
    // bucket, and no lookup could find it again.
    virtual void Insert(Node* node, K k)
    {
        if (node->prior)
            return;
        node->key = k;
        if (!buckets)
            return;
        if (node->LinkInto(&buckets[Bucket(k)]))
            entryCount++;
    }

    // Takes out a node filed in this table; a node filed in another table
    // stays there, so that neither table's count goes wrong.
    virtual void Remove(Node* node)
    {
        if (!Holds(node))
            return;
        if (node->Unlink())
            entryCount--;
    }

    // Is node filed in this table?  Walks the node's ring to its sentinel.
    bool Holds(const Node* node) const
    {
        if (!buckets || !node->prior)
            return false;
        for (const Node* n = node->next; n && n != node; n = n->next) {
            if (IsSentinel(n))
                return true;
        }
        return false;
    }

    virtual Node* Find(const void* value, K k)
    {
        if (!buckets)
            return nullptr;
        Node* head = &buckets[Bucket(k)];
        for (Node* node = head->next; node != head; node = node->next) {
            if (node->key == k && Matches(node, value))
                return node;
        }
        return nullptr;
    }

    virtual int Count() { return entryCount; }

private:
    bool IsSentinel(const Node* n) const
    {
        auto at = reinterpret_cast<std::uintptr_t>(n);
        auto first = reinterpret_cast<std::uintptr_t>(buckets);
        return at >= first && at - first < static_cast<std::uintptr_t>(bucketCount) * sizeof(Node) &&
               (at - first) % sizeof(Node) == 0;
    }
    unsigned Bucket(K k) const { return static_cast<unsigned>(k) % static_cast<unsigned>(bucketCount); }
};
