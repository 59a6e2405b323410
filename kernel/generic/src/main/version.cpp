// The version banner, from strings the build generates.
#include <main/version.h>
#include <print.h>
#include <version_info.h>

static const char project[] = "QUENTAR kernel";
static const char copyright[] = VERSION_NOTICE;
static const char release[] = VERSION_RELEASE;
static const char name[] = "Vindle";
static const char arch[] = "sparc64";
static const char revision[] = VERSION_REVISION;
static const char timestamp[] = VERSION_TIMESTAMP;

void version_print()
{
	printf("%s, release %s (%s)%s\nBuilt%s for %s\n%s\n", project, release, name, revision,
	    timestamp, arch, copyright);
}
