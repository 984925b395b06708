/* Which of the library's names a shared build of it shows to its users.
 *
 * The shared library is compiled with every name hidden; the C interface
 * (vokt.h, vokt_patch.h) is marked VOKT_API and is all it exports (on ELF a
 * version script, codec/exports.map, makes sure of it), so nothing of the
 * codec's insides becomes part of its ABI. The C++ headers are inline over
 * the C calls and export nothing themselves.
 *
 * On Windows the mark also says which side of the DLL a declaration is seen
 * from: the DLL's own build defines VOKT_BUILDING_SHARED (exports), a program
 * that links the static library defines VOKT_STATIC (a plain declaration),
 * and everyone else imports from vokt.dll. The CMake targets and vokt.pc set
 * these for their users.
 *
 * Plain C89 on purpose: vokt.h includes it. */
#ifndef VOKT_EXPORT_H
#define VOKT_EXPORT_H

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(VOKT_STATIC)
#define VOKT_API
#elif defined(VOKT_BUILDING_SHARED)
#define VOKT_API __declspec(dllexport)
#else
#define VOKT_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && __GNUC__ >= 4
#define VOKT_API __attribute__((visibility("default")))
#else
#define VOKT_API
#endif

#endif /* VOKT_EXPORT_H */
