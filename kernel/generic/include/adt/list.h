// Intrusive circular doubly-linked lists with a head node, and typed views over them.
#pragma once

#include <debug.h>
#include <typedefs.h>

// A list is a head link that belongs to no item; an empty list is a head pointing to itself.
// A link that is on no list has both pointers null.
struct link_t {
	link_t *prev;
	link_t *next;
};

STATIC_ASSERT(sizeof(link_t) == 2 * sizeof(void *));

// The item of type `type` whose member `member` is the link `link`.
#define list_get_instance(link, type, member) \
	(reinterpret_cast<type *>( \
	    reinterpret_cast<uintptr_t>(link) - __builtin_offsetof(type, member)))

inline void link_initialize(link_t *link)
{
	link->prev = nullptr;
	link->next = nullptr;
}

inline void list_initialize(link_t *head)
{
	head->prev = head;
	head->next = head;
}

[[nodiscard]] inline bool link_in_use(const link_t *link)
{
	return link->prev != nullptr && link->next != nullptr;
}

// Insert `link` just before `item`. Given a head, that is the tail of its list.
inline void list_append(link_t *link, link_t *item)
{
	link->prev = item->prev;
	link->next = item;
	item->prev->next = link;
	item->prev = link;
}

// Insert `link` just after `item`. Given a head, that is the front of its list.
inline void list_prepend(link_t *link, link_t *item)
{
	link->next = item->next;
	link->prev = item;
	item->next->prev = link;
	item->next = link;
}

inline void list_insert_before(link_t *link, link_t *item)
{
	list_append(link, item);
}

inline void list_insert_after(link_t *link, link_t *item)
{
	list_prepend(link, item);
}

inline void list_remove(link_t *link)
{
	link->next->prev = link->prev;
	link->prev->next = link->next;
	link_initialize(link);
}

[[nodiscard]] inline bool list_empty(const link_t *head)
{
	return head->next == head;
}

// First and last items, or null for an empty list.
[[nodiscard]] inline link_t *list_first(const link_t *head)
{
	return list_empty(head) ? nullptr : head->next;
}

[[nodiscard]] inline link_t *list_last(const link_t *head)
{
	return list_empty(head) ? nullptr : head->prev;
}

// The item after or before `link` on the list of `head`, or null at either end.
[[nodiscard]] inline link_t *list_next(const link_t *link, const link_t *head)
{
	return link->next == head ? nullptr : link->next;
}

[[nodiscard]] inline link_t *list_prev(const link_t *link, const link_t *head)
{
	return link->prev == head ? nullptr : link->prev;
}

// Is `link` one of the items of the list of `head`? Walks the list.
[[nodiscard]] bool list_member(const link_t *link, const link_t *head);

// Move every item of the list of `head2`, in order, to the tail of the list of `head1`.
void list_concat(link_t *head1, link_t *head2);

// Number of items; walks the list.
[[nodiscard]] size_t list_count(const link_t *head);

// Typed access to the items of a list whose links are the member `Link` of `T`, written once:
//
//	for (thread_t *t : list_items<&thread_t::rq_link>(&rq->rq_head)) ...
//
// The loop fetches the next link before handing out an item, so the body may remove (and even
// free) the item it was given.
template <auto Link>
struct list_member_of;

template <typename T, link_t T::*Link>
struct list_member_of<Link> {
	using type = T;

	// A pointer to data member holds the member's byte offset under the Itanium C++ ABI, which
	// both the kernel's and the host's compilers follow; the compiler folds it to a constant.
	STATIC_ASSERT(sizeof(Link) == sizeof(ptrdiff_t));

	[[nodiscard]] static uintptr_t offset()
	{
		return static_cast<uintptr_t>(__builtin_bit_cast(ptrdiff_t, Link));
	}

	[[nodiscard]] static T *instance(link_t *link)
	{
		return reinterpret_cast<T *>(reinterpret_cast<uintptr_t>(link) - offset());
	}

	[[nodiscard]] static link_t *link_of(T *item) { return &(item->*Link); }
};

// The item of `link`, or null for a null link.
template <auto Link>
[[nodiscard]] inline typename list_member_of<Link>::type *list_instance(link_t *link)
{
	return link ? list_member_of<Link>::instance(link) : nullptr;
}

template <auto Link>
class list_range
{
      public:
	using T = typename list_member_of<Link>::type;

	class iterator
	{
	      public:
		iterator(link_t *cur, link_t *head) : cur_(cur), next_(cur->next), head_(head) {}

		T *operator*() const { return list_member_of<Link>::instance(cur_); }

		iterator &operator++()
		{
			cur_ = next_;
			if (cur_ != head_)
				next_ = cur_->next;
			return *this;
		}

		bool operator!=(const iterator &other) const { return cur_ != other.cur_; }

	      private:
		link_t *cur_;
		link_t *next_;
		link_t *head_;
	};

	explicit list_range(link_t *head) : head_(head) {}

	iterator begin() const { return iterator(head_->next, head_); }

	iterator end() const { return iterator(head_, head_); }

      private:
	link_t *head_;
};

template <auto Link>
[[nodiscard]] inline list_range<Link> list_items(link_t *head)
{
	return list_range<Link>(head);
}

// A list head that knows its item type. It is a `link_t` and nothing more, so it can stand in a
// record wherever a plain head would, and the untyped functions above still work on `&list.head`.
template <auto Link>
struct list_of {
	using T = typename list_member_of<Link>::type;
	using member = list_member_of<Link>;

	link_t head;

	void initialize() { list_initialize(&head); }

	[[nodiscard]] bool empty() const { return list_empty(&head); }

	[[nodiscard]] size_t count() const { return list_count(&head); }

	void append(T *item) { list_append(member::link_of(item), &head); }

	void prepend(T *item) { list_prepend(member::link_of(item), &head); }

	static void remove(T *item) { list_remove(member::link_of(item)); }

	[[nodiscard]] bool contains(T *item) const
	{
		return list_member(member::link_of(item), &head);
	}

	[[nodiscard]] T *first() const { return list_instance<Link>(list_first(&head)); }

	[[nodiscard]] T *last() const { return list_instance<Link>(list_last(&head)); }

	[[nodiscard]] T *next(T *item) const
	{
		return list_instance<Link>(list_next(member::link_of(item), &head));
	}

	[[nodiscard]] T *prev(T *item) const
	{
		return list_instance<Link>(list_prev(member::link_of(item), &head));
	}

	typename list_range<Link>::iterator begin() { return list_range<Link>(&head).begin(); }

	typename list_range<Link>::iterator end() { return list_range<Link>(&head).end(); }
};
