// Reading ELF files with libelf.
#include "elf_file.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

namespace ksymtab {

bool read_elf(const std::string &path, ElfFile &out, std::string &error)
{
	out = ElfFile{};
	out.path = path;
	if (elf_version(EV_CURRENT) == EV_NONE) {
		error = "libelf is too old";
		return false;
	}
	int fd = open(path.c_str(), O_RDONLY);
	if (fd < 0) {
		error = path + ": cannot open";
		return false;
	}
	Elf *elf = elf_begin(fd, ELF_C_READ, nullptr);
	bool ok = false;
	do {
		if (elf == nullptr || elf_kind(elf) != ELF_K_ELF) {
			error = path + ": not an ELF file";
			break;
		}
		GElf_Ehdr ehdr;
		if (gelf_getehdr(elf, &ehdr) == nullptr || ehdr.e_ident[EI_CLASS] != ELFCLASS64) {
			error = path + ": not a 64-bit ELF file";
			break;
		}
		out.big_endian = ehdr.e_ident[EI_DATA] == ELFDATA2MSB;
		size_t shnum, shstrndx;
		if (elf_getshdrnum(elf, &shnum) != 0 || elf_getshdrstrndx(elf, &shstrndx) != 0) {
			error = path + ": bad section headers";
			break;
		}
		out.sections.resize(shnum);
		bool bad = false;
		for (size_t i = 1; i < shnum && !bad; i++) {
			Elf_Scn *scn = elf_getscn(elf, i);
			GElf_Shdr shdr;
			if (scn == nullptr || gelf_getshdr(scn, &shdr) == nullptr) {
				bad = true;
				break;
			}
			Section &s = out.sections[i];
			const char *name = elf_strptr(elf, shstrndx, shdr.sh_name);
			s.name = name ? name : "";
			s.addr = shdr.sh_addr;
			s.size = shdr.sh_size;
			s.flags = shdr.sh_flags;
			s.type = shdr.sh_type;
			if (shdr.sh_type == SHT_PROGBITS && (shdr.sh_flags & SHF_ALLOC)) {
				Elf_Data *data = elf_rawdata(scn, nullptr);
				if (data && data->d_buf)
					s.data.assign(static_cast<uint8_t *>(data->d_buf),
					    static_cast<uint8_t *>(data->d_buf) + data->d_size);
			}
			if (shdr.sh_type == SHT_SYMTAB) {
				Elf_Data *data = elf_getdata(scn, nullptr);
				if (data == nullptr || shdr.sh_entsize == 0) {
					bad = true;
					break;
				}
				size_t count = shdr.sh_size / shdr.sh_entsize;
				for (size_t k = 0; k < count; k++) {
					GElf_Sym sym;
					if (gelf_getsym(data, static_cast<int>(k), &sym) ==
					    nullptr) {
						bad = true;
						break;
					}
					Symbol y;
					const char *sname =
					    elf_strptr(elf, shdr.sh_link, sym.st_name);
					y.name = sname ? sname : "";
					y.value = sym.st_value;
					y.size = sym.st_size;
					y.type = GELF_ST_TYPE(sym.st_info);
					y.bind = GELF_ST_BIND(sym.st_info);
					y.shndx = sym.st_shndx;
					y.index = k;
					out.symbols.push_back(y);
				}
			}
		}
		if (bad) {
			error = path + ": bad section or symbol table";
			break;
		}
		ok = true;
	} while (false);
	if (elf)
		elf_end(elf);
	close(fd);
	return ok;
}

}  // namespace ksymtab
