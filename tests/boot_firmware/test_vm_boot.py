"""Real network-boot firmware boots from hostcfgd, on its segment and
through hostcfgrelay: iPXE under the BIOS, iPXE as EFI driver under OVMF,
and OVMF's own PXE client, each in a QEMU VM (TCG) of its own.

The proof is in the TFTP server's log: iPXE reads the boot file and then
the file its script names after the address, mask, gateway and next server
it was given; OVMF's own client reads the boot file from its new address.
Each VM runs for at most firmware_rig.VM_SECONDS.  The VMs take minutes in
all, so they run only with KIT_SLOW_TESTS=1 (CI sets it).
"""
import os

import firmware_rig as rig
import pytest

from kitlib.lab import Lab

# The cases that need the server to broadcast (OVMF's own client on the
# server's segment) come last: a failure stops the run at the first one.
CASES = [("ipxe-bios", "near"), ("ipxe-bios", "far"), ("ipxe-efi", "near"), ("ipxe-efi", "far"),
         ("ovmf-pxe", "far"), ("ovmf-pxe", "near")]


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    if os.environ.get("KIT_SLOW_TESTS") != "1":
        pytest.skip("boots six VMs under emulation; set KIT_SLOW_TESTS=1")
    rig.require_site()
    with Lab() as lab:
        s = rig.BootSite(lab, tmp_path_factory.mktemp("boot_firmware"))
        try:
            yield s
        finally:
            s.close()


@pytest.mark.parametrize("name,path", CASES, ids=[f"{n}-{p}" for n, p in CASES])
def test_firmware_boots_from_hostcfgd(site, name, path):
    fw = rig.FIRMWARE[name]
    rig.require_firmware(fw)
    r = site.boot(fw, path)
    rig.RESULTS.append(r)
    reads = [n for _t, n in r.reads]
    expected = rig.expected_reads(fw, path)
    assert reads[:len(expected)] == expected, (
        f"{name} on {path}: TFTP reads {reads} from {r.ip}\n"
        f"--- exchange on the segment (tail)\n{r.exchange[-4000:]}\n"
        f"--- console (tail)\n{r.console[-1500:]}\n--- qemu\n{r.qemu_output[-1000:]}")
