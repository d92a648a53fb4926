#pragma once
// Trace printers of the Kuvo internal-table records that statements write
// into the client trace: the table descriptor, the versioned modify/read
// parameter blocks and the Kuvo host descriptor. They are templates over
// the records, which the Kuvo data exchange defines; only the printed
// fields are read. They write to the stream they are given and take no lock.

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

// "ITAB(lsize=.., bsize=.., initial_bref=0x.., initial_sref=0x..,
// initial_xsref=0x.., fcnt=..)" on one line; the stream is left in decimal.
template <class ItabDescriptor>
TraceOStream& traceItabDescriptor(TraceOStream& os, const ItabDescriptor& d) {
  os << "ITAB(lsize=" << viz::dec << d.lsize << ", bsize=" << d.bsize << ", initial_bref=0x" << viz::hex
     << d.initial_bref << ", initial_sref=0x" << d.initial_sref << ", initial_xsref=0x" << d.initial_xsref << viz::dec
     << ", fcnt=" << d.fcnt << ")";
  return os;
}

// "BDX VERSION: major.minor" and the shared-memory descriptor line; a block
// without a descriptor says so instead of reading through a null pointer.
template <class ParamData>
TraceOStream& traceItabParamData(TraceOStream& os, const ParamData& p) {
  os << "BDX VERSION: " << p.version.major << "." << p.version.minor << viz::endl;
  if (p.shm_descr == nullptr) {
    os << "SHM_DESC(none)" << viz::endl;
    return os;
  }
  os << "SHM_DESC(shmId=" << p.shm_descr->shmId << ", shmPtr=[" << static_cast<const void*>(p.shm_descr->shmPtr)
     << "], shmOffset=" << p.shm_descr->shmOffset << ", shmSize=" << p.shm_descr->shmSize
     << ", shmInstanceId=" << p.shm_descr->shmInstanceId << ")" << viz::endl;
  return os;
}

// The eight lines of a Kuvo host descriptor; boolalpha stays set afterwards.
template <class KuvoItab>
TraceOStream& traceKuvoItab(TraceOStream& os, const KuvoItab& k) {
  os << "KUVO ITAB:" << viz::endl;
  os << "  MAJOR: " << k.major << viz::endl;
  os << "  MINOR: " << k.minor << viz::endl;
  os << "  DESCRIPTOR: [" << static_cast<const void*>(k.itabDescriptor) << "]" << viz::endl;
  os << "  MEMORY: [" << static_cast<const void*>(k.memoryDescriptor) << "]" << viz::endl;
  os << "  USERDATA: [" << static_cast<const void*>(k.userData) << "]" << viz::endl;
  os << "  TABLECOMPLETE: " << viz::boolalpha << static_cast<bool>(k.tableComplete) << viz::endl;
  os << "  CALLBACK: [" << reinterpret_cast<const void*>(k.callback) << "]" << viz::endl;
  return os;
}

}  // namespace TROBIX
