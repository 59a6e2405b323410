// Lists: every operation against a std::vector model of the list, and the typed views.
#include <gtest/gtest.h>

#include <vector>

#include "kernel_names.h"
#include <adt/list.h>

namespace
{

struct item_t {
	int value;
	link_t link;
	link_t other;
};

std::vector<int> values(link_t *head)
{
	std::vector<int> out;
	for (link_t *cur = head->next; cur != head; cur = cur->next) {
		// Every link must agree with its neighbours in both directions.
		EXPECT_EQ(cur->next->prev, cur);
		EXPECT_EQ(cur->prev->next, cur);
		out.push_back(list_get_instance(cur, item_t, link)->value);
	}
	std::vector<int> backwards;
	for (link_t *cur = head->prev; cur != head; cur = cur->prev)
		backwards.insert(backwards.begin(), list_get_instance(cur, item_t, link)->value);
	EXPECT_EQ(out, backwards);
	return out;
}

class List : public testing::Test
{
protected:
	void SetUp() override
	{
		list_initialize(&head);
		list_initialize(&head2);
		for (int i = 0; i < 8; i++) {
			items[i].value = i;
			link_initialize(&items[i].link);
			link_initialize(&items[i].other);
		}
	}

	link_t head;
	link_t head2;
	item_t items[8];
};

TEST_F(List, EmptyHeadPointsToItself)
{
	EXPECT_TRUE(list_empty(&head));
	EXPECT_EQ(head.next, &head);
	EXPECT_EQ(head.prev, &head);
	EXPECT_EQ(list_first(&head), nullptr);
	EXPECT_EQ(list_last(&head), nullptr);
	EXPECT_EQ(list_count(&head), 0u);
	EXPECT_FALSE(link_in_use(&items[0].link));
}

// One step of a list script: an operation on item `a` relative to item `b` (or the head).
enum class op { append, prepend, insert_before, insert_after, remove };

struct list_step {
	op what;
	int a;
	int b; // -1: the head
};

struct list_case {
	const char *name;
	std::vector<list_step> steps;
	std::vector<int> expected;
};

void PrintTo(const list_case &c, std::ostream *os)
{
	*os << c.name;
}

class ListScript : public List, public testing::WithParamInterface<list_case>
{
};

TEST_P(ListScript, MatchesModel)
{
	for (const list_step &s : GetParam().steps) {
		link_t *a = &items[s.a].link;
		link_t *b = s.b < 0 ? &head : &items[s.b].link;
		switch (s.what) {
		case op::append:
			list_append(a, b);
			break;
		case op::prepend:
			list_prepend(a, b);
			break;
		case op::insert_before:
			list_insert_before(a, b);
			break;
		case op::insert_after:
			list_insert_after(a, b);
			break;
		case op::remove:
			list_remove(a);
			EXPECT_EQ(a->prev, nullptr);
			EXPECT_EQ(a->next, nullptr);
			break;
		}
	}
	EXPECT_EQ(values(&head), GetParam().expected);
	EXPECT_EQ(list_count(&head), GetParam().expected.size());
	EXPECT_EQ(list_empty(&head), GetParam().expected.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ListScript,
    testing::Values(list_case{"AppendKeepsOrder",
                        {{op::append, 0, -1}, {op::append, 1, -1}, {op::append, 2, -1}}, {0, 1, 2}},
        list_case{"PrependReverses",
            {{op::prepend, 0, -1}, {op::prepend, 1, -1}, {op::prepend, 2, -1}}, {2, 1, 0}},
        list_case{"AppendBeforeItem",
            {{op::append, 0, -1}, {op::append, 2, -1}, {op::append, 1, 2}}, {0, 1, 2}},
        list_case{"InsertAfterLast",
            {{op::append, 0, -1}, {op::insert_after, 1, 0}, {op::insert_after, 2, 1}}, {0, 1, 2}},
        list_case{"InsertBeforeFirst",
            {{op::append, 2, -1}, {op::insert_before, 1, 2}, {op::insert_before, 0, 1}}, {0, 1, 2}},
        list_case{"RemoveMiddle",
            {{op::append, 0, -1}, {op::append, 1, -1}, {op::append, 2, -1}, {op::remove, 1, 0}},
            {0, 2}},
        list_case{"RemoveFirstAndLast",
            {{op::append, 0, -1}, {op::append, 1, -1}, {op::append, 2, -1}, {op::remove, 0, 0},
                {op::remove, 2, 0}},
            {1}},
        list_case{"RemoveOnlyItem", {{op::append, 3, -1}, {op::remove, 3, 0}}, {}},
        list_case{"RemoveAndReinsert",
            {{op::append, 0, -1}, {op::append, 1, -1}, {op::remove, 0, 0}, {op::append, 0, -1}},
            {1, 0}},
        list_case{"Mixed",
            {{op::append, 4, -1}, {op::prepend, 3, -1}, {op::append, 5, -1},
                {op::insert_after, 6, 3}, {op::remove, 4, 0}, {op::prepend, 7, -1}},
            {7, 3, 6, 5}}),
    [](const testing::TestParamInfo<list_case> &p) { return std::string(p.param.name); });

TEST_F(List, FirstLastNextPrev)
{
	for (int i = 0; i < 3; i++)
		list_append(&items[i].link, &head);
	EXPECT_EQ(list_first(&head), &items[0].link);
	EXPECT_EQ(list_last(&head), &items[2].link);
	EXPECT_EQ(list_next(&items[0].link, &head), &items[1].link);
	EXPECT_EQ(list_next(&items[2].link, &head), nullptr);
	EXPECT_EQ(list_prev(&items[0].link, &head), nullptr);
	EXPECT_EQ(list_prev(&items[2].link, &head), &items[1].link);
	EXPECT_TRUE(link_in_use(&items[1].link));
}

struct concat_case {
	const char *name;
	int first;  // items 0..first-1 on the first list
	int second; // the next `second` items on the second list
};

void PrintTo(const concat_case &c, std::ostream *os)
{
	*os << c.first << "+" << c.second;
}

class ListConcat : public List, public testing::WithParamInterface<concat_case>
{
};

TEST_P(ListConcat, MovesSecondToTailInOrder)
{
	std::vector<int> expected;
	int n = 0;
	for (int i = 0; i < GetParam().first; i++, n++) {
		list_append(&items[n].link, &head);
		expected.push_back(n);
	}
	for (int i = 0; i < GetParam().second; i++, n++) {
		list_append(&items[n].link, &head2);
		expected.push_back(n);
	}
	list_concat(&head, &head2);
	EXPECT_EQ(values(&head), expected);
	EXPECT_TRUE(list_empty(&head2));
	EXPECT_EQ(head2.prev, &head2);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListConcat,
    testing::Values(concat_case{"BothEmpty", 0, 0}, concat_case{"SecondEmpty", 3, 0},
        concat_case{"FirstEmpty", 0, 3}, concat_case{"OneAndOne", 1, 1}, concat_case{"Both", 4, 4}),
    [](const testing::TestParamInfo<concat_case> &p) { return std::string(p.param.name); });

TEST_F(List, MemberOnlyOfItsOwnList)
{
	list_append(&items[0].link, &head);
	list_append(&items[1].link, &head);
	list_append(&items[2].link, &head2);
	EXPECT_TRUE(list_member(&items[0].link, &head));
	EXPECT_TRUE(list_member(&items[1].link, &head));
	EXPECT_FALSE(list_member(&items[2].link, &head));
	EXPECT_FALSE(list_member(&head, &head));
	EXPECT_FALSE(list_member(&items[3].link, &head));
	EXPECT_FALSE(list_member(&items[0].link, &head2));
}

TEST_F(List, TypedOffsetMatchesOffsetof)
{
	EXPECT_EQ(list_member_of<&item_t::link>::offset(), offsetof(item_t, link));
	EXPECT_EQ(list_member_of<&item_t::other>::offset(), offsetof(item_t, other));
	EXPECT_EQ(list_instance<&item_t::other>(&items[5].other), &items[5]);
	EXPECT_EQ(list_instance<&item_t::link>(nullptr), nullptr);
}

TEST_F(List, TypedIterationToleratesRemovingTheCurrentItem)
{
	for (int i = 0; i < 6; i++)
		list_append(&items[i].other, &head);

	std::vector<int> seen;
	for (item_t *it : list_items<&item_t::other>(&head)) {
		seen.push_back(it->value);
		if (it->value % 2 == 0)
			list_remove(&it->other);
	}
	EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));

	seen.clear();
	for (item_t *it : list_items<&item_t::other>(&head))
		seen.push_back(it->value);
	EXPECT_EQ(seen, (std::vector<int>{1, 3, 5}));

	for (item_t *it : list_items<&item_t::other>(&head2))
		ADD_FAILURE() << "empty list yielded " << it->value;
}

TEST(TypedList, HeadIsAPlainLink)
{
	struct owner_t {
		list_of<&item_t::link> items;
	};
	STATIC_ASSERT(sizeof(owner_t) == sizeof(link_t));

	owner_t o;
	o.items.initialize();
	EXPECT_TRUE(o.items.empty());
	EXPECT_EQ(o.items.first(), nullptr);

	item_t a{1, {}, {}}, b{2, {}, {}}, c{3, {}, {}};
	o.items.append(&b);
	o.items.append(&c);
	o.items.prepend(&a);
	EXPECT_EQ(o.items.count(), 3u);
	EXPECT_EQ(list_count(&o.items.head), 3u);
	EXPECT_EQ(o.items.first(), &a);
	EXPECT_EQ(o.items.last(), &c);
	EXPECT_EQ(o.items.next(&a), &b);
	EXPECT_EQ(o.items.next(&c), nullptr);
	EXPECT_EQ(o.items.prev(&a), nullptr);
	EXPECT_TRUE(o.items.contains(&b));

	o.items.remove(&b);
	EXPECT_FALSE(o.items.contains(&b));
	std::vector<int> seen;
	for (item_t *it : o.items)
		seen.push_back(it->value);
	EXPECT_EQ(seen, (std::vector<int>{1, 3}));
}

} // namespace
