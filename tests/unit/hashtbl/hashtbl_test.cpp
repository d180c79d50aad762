// The intrusive hash table: ring order, filing state, counting, Clear and the
// destructors, with small tables whose bucket layout the tests can see.
#include <gtest/gtest.h>

#include <vector>

#include "hashtbl.h"

namespace {
using Node = THashObjT<unsigned int>;

std::vector<int> destroyed; // values of deleted TestNodes, in order

struct TestNode : Node {
    int value;
    explicit TestNode(int v = 0) : value(v) {}
    ~TestNode() override { destroyed.push_back(value); }
};

// Matches compares the node's value with the int looked up, or accepts every
// node; it records every node it was asked about.
struct TestTable : THashTblT<unsigned int> {
    bool acceptAll = false;
    std::vector<Node*> asked;
    explicit TestTable(int count) : THashTblT<unsigned int>(count) {}
    bool Matches(Node* node, const void* value) override
    {
        asked.push_back(node);
        return acceptAll || static_cast<TestNode*>(node)->value == *static_cast<const int*>(value);
    }
};

// The ring of bucket i read forwards from the sentinel, checking every back link.
std::vector<Node*> Ring(TestTable& t, int i)
{
    std::vector<Node*> nodes;
    Node* head = &t.buckets[i];
    Node* prev = head;
    for (Node* n = head->next; n != head; n = n->next) {
        EXPECT_EQ(n->prior, prev) << "broken back link in bucket " << i;
        nodes.push_back(n);
        prev = n;
        if (nodes.size() > 100)
            break;
    }
    EXPECT_EQ(head->prior, prev) << "sentinel's prior is not the last node of bucket " << i;
    return nodes;
}

class HashTable : public ::testing::Test {
protected:
    void SetUp() override { destroyed.clear(); }
};

TEST_F(HashTable, FreshTableAndNode)
{
    TestTable t(7);
    ASSERT_NE(t.buckets, nullptr);
    EXPECT_EQ(t.bucketCount, 7);
    EXPECT_EQ(t.Count(), 0);
    EXPECT_TRUE(t.ownsEntries);
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(t.buckets[i].prior, &t.buckets[i]);
        EXPECT_EQ(t.buckets[i].next, &t.buckets[i]);
    }
    TestNode n;
    EXPECT_EQ(n.prior, nullptr);
    EXPECT_EQ(n.next, nullptr);
    EXPECT_EQ(n.key, 0u);
}

TEST_F(HashTable, LastFiledIsFirstInItsRing)
{
    TestTable t(7);
    auto* a = new TestNode(1);
    auto* b = new TestNode(2);
    auto* c = new TestNode(3);
    t.Insert(a, 3);
    t.Insert(b, 10); // 10 mod 7 == 3
    t.Insert(c, 3);
    EXPECT_EQ(t.Count(), 3);
    EXPECT_EQ(Ring(t, 3), (std::vector<Node*>{c, b, a}));
    EXPECT_EQ(b->key, 10u);
    for (int i = 0; i < 7; i++) {
        if (i != 3) {
            EXPECT_TRUE(Ring(t, i).empty());
        }
    }
}

TEST_F(HashTable, FilingTwiceOrRemovingUnfiledChangesNothing)
{
    TestTable t(7);
    auto* a = new TestNode(1);
    t.Insert(a, 4);
    t.Insert(a, 5); // already filed: refused, the count stays
    EXPECT_EQ(t.Count(), 1);
    EXPECT_EQ(Ring(t, 4), (std::vector<Node*>{a}));
    EXPECT_TRUE(Ring(t, 5).empty());
    EXPECT_EQ(a->key, 4u) << "a filed node keeps the key of its bucket";
    int va = 1;
    EXPECT_EQ(t.Find(&va, 4), a) << "and can still be found under it";

    TestNode loose(9);
    EXPECT_FALSE(loose.Unlink());
    t.Remove(&loose);
    EXPECT_EQ(t.Count(), 1);

    t.Remove(a);
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(a->prior, nullptr);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_TRUE(Ring(t, 4).empty());
    t.Remove(a); // a second remove must not count down again
    EXPECT_EQ(t.Count(), 0);
    delete a;
}

// A node belongs to the one table it was filed in: another table can neither
// take it out nor file it, and neither count moves.
TEST_F(HashTable, OtherTablesLeaveAFiledNodeAlone)
{
    TestTable t(7), other(7);
    auto* a = new TestNode(1);
    auto* b = new TestNode(2);
    t.Insert(a, 3);
    t.Insert(b, 3);
    other.Remove(a);
    EXPECT_EQ(other.Count(), 0);
    EXPECT_EQ(t.Count(), 2);
    EXPECT_EQ(Ring(t, 3), (std::vector<Node*>{b, a}));
    other.Insert(a, 3);
    EXPECT_EQ(other.Count(), 0);
    EXPECT_TRUE(Ring(other, 3).empty());
    EXPECT_FALSE(other.Holds(a));
    EXPECT_TRUE(t.Holds(a));

    t.Remove(a); // its own table still can
    EXPECT_EQ(t.Count(), 1);
    EXPECT_FALSE(t.Holds(a));
    delete a;
}

TEST_F(HashTable, FindInEmptyBucketAsksNobody)
{
    TestTable t(7);
    t.Insert(new TestNode(1), 1);
    int v = 1;
    EXPECT_EQ(t.Find(&v, 2), nullptr);
    EXPECT_TRUE(t.asked.empty());
}

TEST_F(HashTable, EqualKeysAreToldApartByMatches)
{
    TestTable t(7);
    auto* a = new TestNode(1);
    auto* b = new TestNode(2);
    auto* other = new TestNode(1); // same bucket, other key
    t.Insert(a, 5);
    t.Insert(b, 5);
    t.Insert(other, 12);
    int one = 1, two = 2, three = 3;
    EXPECT_EQ(t.Find(&one, 5), a);
    EXPECT_EQ(t.Find(&two, 5), b);
    t.asked.clear();
    EXPECT_EQ(t.Find(&three, 5), nullptr);
    // Only the nodes filed under key 5 were asked; the one under 12 never.
    EXPECT_EQ(t.asked, (std::vector<Node*>{b, a}));
    EXPECT_EQ(t.Find(&one, 12), other);
}

TEST_F(HashTable, LatestFiledWinsAmongMatches)
{
    TestTable t(7);
    t.acceptAll = true;
    auto* a = new TestNode(1);
    auto* b = new TestNode(2);
    t.Insert(a, 6);
    t.Insert(b, 6);
    int any = 0;
    EXPECT_EQ(t.Find(&any, 6), b);
    t.Remove(b);
    EXPECT_EQ(t.Find(&any, 6), a);
    delete b;
}

TEST_F(HashTable, KeysPickBucketsUnsigned)
{
    struct Case {
        unsigned int key;
        int bucketCount;
        int bucket;
    } cases[] = {
        {0, 1009, 0},             // handle 0 lands in bucket 0
        {11, 1000, 11},
        {1011, 1000, 11},         // shares the bucket with 11
        {0xFFFFFFFFu, 1009, 382}, // unsigned remainder, not -1
        {0x80000000u, 7, 2},
    };
    for (const Case& c : cases) {
        TestTable t(c.bucketCount);
        auto* n = new TestNode(static_cast<int>(c.key));
        t.Insert(n, c.key);
        EXPECT_EQ(Ring(t, c.bucket), (std::vector<Node*>{n})) << "key " << c.key;
        int v = static_cast<int>(c.key);
        EXPECT_EQ(t.Find(&v, c.key), n) << "key " << c.key;
    }
}

TEST_F(HashTable, ElevenAndTenElevenAreBothFound)
{
    TestTable t(1000);
    auto* a = new TestNode(11);
    auto* b = new TestNode(1011);
    t.Insert(a, 11);
    t.Insert(b, 1011);
    int va = 11, vb = 1011;
    EXPECT_EQ(t.Find(&va, 11), a);
    EXPECT_EQ(t.Find(&vb, 1011), b);
    EXPECT_EQ(Ring(t, 11), (std::vector<Node*>{b, a}));
}

TEST_F(HashTable, DestroyedNodeLeavesItsRingButNotTheCount)
{
    TestTable t(7);
    auto* a = new TestNode(1);
    auto* b = new TestNode(2);
    auto* c = new TestNode(3);
    t.Insert(a, 2);
    t.Insert(b, 2);
    t.Insert(c, 2);
    delete b;
    EXPECT_EQ(Ring(t, 2), (std::vector<Node*>{c, a}));
    EXPECT_EQ(t.Count(), 3) << "the node does not know its table";
}

TEST_F(HashTable, ClearDeletesOwnedEntriesAndTheArray)
{
    TestTable t(7);
    t.Insert(new TestNode(1), 1);
    t.Insert(new TestNode(2), 1);
    t.Insert(new TestNode(3), 6);
    t.Clear();
    EXPECT_EQ(t.buckets, nullptr);
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1, 3})); // bucket order, ring order within
    t.Clear(); // no array: nothing happens
    EXPECT_EQ(destroyed.size(), 3u);
}

TEST_F(HashTable, ClearStopsVisitingOnceTheCountIsUsedUp)
{
    TestTable t(7);
    t.Insert(new TestNode(1), 0);
    TestNode unfiledByTable(2); // linked straight in, never counted
    ASSERT_TRUE(unfiledByTable.LinkInto(&t.buckets[5]));
    t.Clear();
    EXPECT_EQ(destroyed, (std::vector<int>{1}));
    EXPECT_EQ(t.buckets, nullptr);
    // The freed sentinel took itself out: the node is left in a ring of its own.
    EXPECT_EQ(unfiledByTable.prior, &unfiledByTable);
    EXPECT_EQ(unfiledByTable.next, &unfiledByTable);
}

TEST_F(HashTable, ClearWithCountZeroVisitsNoBucket)
{
    TestTable t(7);
    TestNode n(1);
    ASSERT_TRUE(n.LinkInto(&t.buckets[0]));
    ASSERT_EQ(t.Count(), 0);
    t.Clear();
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(t.buckets, nullptr);
}

TEST_F(HashTable, ClearWithoutOwnershipKeepsNodesLinkedToOneAnother)
{
    TestNode a(1), b(2), c(3);
    {
        TestTable t(7);
        t.ownsEntries = false;
        t.Insert(&a, 3);
        t.Insert(&b, 3);
        t.Insert(&c, 3);
        t.Clear();
        EXPECT_EQ(t.Count(), 0);
        EXPECT_TRUE(destroyed.empty());
    }
    // Still filed, and the ring no longer passes through the freed sentinel.
    EXPECT_EQ(c.next, &b);
    EXPECT_EQ(b.next, &a);
    EXPECT_EQ(a.next, &c);
    EXPECT_EQ(c.prior, &a);
    EXPECT_TRUE(b.Unlink());
    EXPECT_EQ(c.next, &a);
    EXPECT_EQ(a.prior, &c);
}

TEST_F(HashTable, NoArrayMeansNothingFoundAndNothingFiled)
{
    TestTable t(7);
    t.Clear();
    TestNode n(1);
    t.Insert(&n, 1);
    EXPECT_EQ(n.prior, nullptr);
    EXPECT_EQ(t.Count(), 0);
    int v = 1;
    EXPECT_EQ(t.Find(&v, 1), nullptr);
    // A new array after Clear works as a fresh one.
    ASSERT_TRUE(t.InitBuckets(3));
    t.Insert(&n, 4);
    EXPECT_EQ(t.Find(&v, 4), &n);
    t.Remove(&n);

    TestTable empty(0);
    EXPECT_EQ(empty.buckets, nullptr);
    EXPECT_EQ(empty.Find(&v, 1), nullptr);
}

TEST_F(HashTable, DestructorDeletesOwnedEntries)
{
    {
        TestTable t(7);
        t.Insert(new TestNode(1), 1);
        t.Insert(new TestNode(2), 2);
    }
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2}));
}
} // namespace
