// Intrusive circular doubly-linked lists: the operations that walk or splice whole lists.
#include <adt/list.h>

bool list_member(const link_t *link, const link_t *head)
{
	for (const link_t *cur = head->next; cur != head; cur = cur->next) {
		if (cur == link)
			return true;
	}
	return false;
}

void list_concat(link_t *head1, link_t *head2)
{
	if (list_empty(head2))
		return;

	link_t *first = head2->next;
	link_t *last = head2->prev;

	first->prev = head1->prev;
	last->next = head1;
	head1->prev->next = first;
	head1->prev = last;

	list_initialize(head2);
}

size_t list_count(const link_t *head)
{
	size_t count = 0;
	for (const link_t *cur = head->next; cur != head; cur = cur->next)
		count++;
	return count;
}
