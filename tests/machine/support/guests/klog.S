! A kernel log holding text that wraps around the end of the buffer, then halts.
	.text
	.global	_start
_start:
	ba	_start
	 nop
	.data
	.align	8
	.global	klog
	.type	klog, #object
klog:	.word	'o', 'w', 0x2603, '\n', 'H', 'i', ' ', 0xe9
	.size	klog, . - klog
	.global	klog_start
	.type	klog_start, #object
klog_start:	.xword	4
	.size	klog_start, 8
	.global	klog_len
	.type	klog_len, #object
klog_len:	.xword	7
	.size	klog_len, 8
