#!/usr/bin/env python3
"""Writes the embedded network specifications src/params/chainspecs/<net>.json (chain
configuration JSON form, with the "bor" / "aura" settings objects).

Inputs:
  - the fork schedule, identity and engine settings of each known network, written out below
    (NETWORKS); every one of these values is checked against the public data;
  - the public network parameters in <shared-data>/chainspecs/<net>.json (contract addresses,
    validator lists, block allocations, AuRa settings), taken from there as they stand.
    <shared-data> defaults to ../shared/data next to the repository; override with --data.

bor-devnet has no public specification: it is written from NETWORKS alone. Its burnt-fee
contract addresses are mumbai's (its block keys are mumbai's), and its two block allocations
are left empty (their contents are not published).

Run once after changing NETWORKS:  python3 scripts/gen_chainspecs.py
"""
import argparse
import json
import os
import sys
from collections import OrderedDict

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(REPO, 'src', 'params', 'chainspecs')

# Key order of the chain configuration and of the bor settings, as the node writes them.
CONFIG_KEYS = [
    'chainName', 'chainId', 'consensus', 'homesteadBlock', 'daoForkBlock', 'eip150Block',
    'eip155Block', 'byzantiumBlock', 'constantinopleBlock', 'petersburgBlock', 'istanbulBlock',
    'muirGlacierBlock', 'berlinBlock', 'londonBlock', 'arrowGlacierBlock', 'grayGlacierBlock',
    'terminalTotalDifficulty', 'terminalTotalDifficultyPassed', 'mergeNetsplitBlock',
    'shanghaiTime', 'cancunTime', 'pragueTime', 'osakaTime', 'minBlobGasPrice',
    'maxBlobGasPerBlock', 'targetBlobGasPerBlock', 'blobGasPriceUpdateFraction',
    'burntContract', 'ethash', 'clique', 'aura', 'bor', 'noPruneContracts',
]
# Keys the record does not know but a published file carries (kept, they are ignored on read).
EXTRA_KEYS = {'holesky': ['eip158Block', 'mergeForkBlock']}
BOR_KEYS = [
    'period', 'producerDelay', 'sprint', 'backupMultiplier', 'validatorContract',
    'stateReceiverContract', 'overrideStateSyncRecords', 'blockAlloc', 'jaipurBlock',
    'delhiBlock', 'indoreBlock', 'agraBlock', 'napoliBlock', 'stateSyncConfirmationDelay',
]

FORKS = ['homesteadBlock', 'eip150Block', 'eip155Block', 'byzantiumBlock',
         'constantinopleBlock', 'petersburgBlock', 'istanbulBlock', 'muirGlacierBlock',
         'berlinBlock', 'londonBlock']


def at_zero(*names):
    return {n: 0 for n in names}


def upto(last, skip=()):
    names = FORKS[:FORKS.index(last) + 1]
    return {n: 0 for n in names if n not in skip}


BLOB_GNOSIS = dict(minBlobGasPrice=1000000000, maxBlobGasPerBlock=262144,
                   targetBlobGasPerBlock=131072, blobGasPriceUpdateFraction=1112826)
SYSTEM_VALIDATOR = '0x0000000000000000000000000000000000001000'
SYSTEM_STATE_RECEIVER = '0x0000000000000000000000000000000000001001'

NETWORKS = OrderedDict()
NETWORKS['mainnet'] = dict(
    chainName='mainnet', chainId=1, consensus='ethash',
    forks=dict(homesteadBlock=1150000, daoForkBlock=1920000, eip150Block=2463000,
               eip155Block=2675000, byzantiumBlock=4370000, constantinopleBlock=7280000,
               petersburgBlock=7280000, istanbulBlock=9069000, muirGlacierBlock=9200000,
               berlinBlock=12244000, londonBlock=12965000, arrowGlacierBlock=13773000,
               grayGlacierBlock=15050000,
               terminalTotalDifficulty=58750000000000000000000,
               terminalTotalDifficultyPassed=True,
               shanghaiTime=1681338455, cancunTime=1710338135),
    engine='ethash', noPrune=1)
NETWORKS['holesky'] = dict(
    chainName=None, chainId=17000, consensus=None,
    forks=dict(upto('londonBlock', skip=('muirGlacierBlock',)),
               terminalTotalDifficulty=0, terminalTotalDifficultyPassed=True,
               shanghaiTime=1696000704, cancunTime=1707305664),
    engine=None, noPrune=1)
NETWORKS['sepolia'] = dict(
    chainName='sepolia', chainId=11155111, consensus='ethash',
    forks=dict(upto('londonBlock'), terminalTotalDifficulty=17000000000000000,
               terminalTotalDifficultyPassed=True, mergeNetsplitBlock=1735371,
               shanghaiTime=1677557088, cancunTime=1706655072),
    engine='ethash', noPrune=1)
NETWORKS['goerli'] = dict(
    chainName='goerli', chainId=5, consensus='clique',
    forks=dict(upto('petersburgBlock'), istanbulBlock=1561651, berlinBlock=4460644,
               londonBlock=5062605, terminalTotalDifficulty=10790000,
               terminalTotalDifficultyPassed=True, shanghaiTime=1678832736,
               cancunTime=1705473120),
    engine='clique', clique=dict(period=15, epoch=30000), noPrune=1)
NETWORKS['mumbai'] = dict(
    chainName='mumbai', chainId=80001, consensus='bor',
    forks=dict(upto('petersburgBlock'), istanbulBlock=2722000, muirGlacierBlock=2722000,
               berlinBlock=13996000, londonBlock=22640000),
    burnt=['22640000', '41874000'],
    bor=dict(period={'0': 2, '25275000': 5, '29638656': 2},
             producerDelay={'0': 6, '29638656': 4},
             sprint={'0': 64, '29638656': 16},
             backupMultiplier={'0': 2, '25275000': 5, '29638656': 2},
             stateSyncConfirmationDelay={'37075456': 128},
             jaipurBlock=22770000, delhiBlock=29638656, indoreBlock=37075456,
             agraBlock=41874000, napoliBlock=45648608,
             blockAlloc=['22244000', '41874000']))
NETWORKS['amoy'] = dict(
    chainName='amoy', chainId=80002, consensus='bor',
    forks=dict(upto('berlinBlock'), londonBlock=73100),
    burnt=['0', '73100'],
    bor=dict(period={'0': 2}, producerDelay={'0': 4}, sprint={'0': 16},
             backupMultiplier={'0': 2}, stateSyncConfirmationDelay={'0': 128},
             jaipurBlock=73100, delhiBlock=73100, indoreBlock=73100, agraBlock=73100,
             napoliBlock=5423600, blockAlloc=[]))
NETWORKS['bor-mainnet'] = dict(
    chainName='bor-mainnet', chainId=137, consensus='bor',
    forks=dict(upto('petersburgBlock'), istanbulBlock=3395000, muirGlacierBlock=3395000,
               berlinBlock=14750000, londonBlock=23850000),
    burnt=['23850000', '50523000'],
    bor=dict(period={'0': 2}, producerDelay={'0': 6, '38189056': 4},
             sprint={'0': 64, '38189056': 16}, backupMultiplier={'0': 2},
             stateSyncConfirmationDelay={'44934656': 128},
             jaipurBlock=23850000, delhiBlock=38189056, indoreBlock=44934656,
             agraBlock=50523000, napoliBlock=54876000,
             blockAlloc=['22156660', '50523000'], overrides=9))
NETWORKS['bor-devnet'] = dict(
    chainName='bor-devnet', chainId=1337, consensus='bor',
    forks=dict(upto('londonBlock')),
    burnt=['22640000', '41874000'],
    bor=dict(period={'0': 2}, producerDelay={'0': 4}, sprint={'0': 16},
             backupMultiplier={'0': 5}, stateSyncConfirmationDelay={'0': 128},
             jaipurBlock=0, delhiBlock=0, indoreBlock=0, agraBlock=100, napoliBlock=100,
             blockAlloc=['0', '41874000']))
NETWORKS['gnosis'] = dict(
    chainName='gnosis', chainId=100, consensus='aura',
    forks=dict(upto('byzantiumBlock'), constantinopleBlock=1604400, petersburgBlock=2508800,
               istanbulBlock=7298030, berlinBlock=16101500, londonBlock=19040000,
               terminalTotalDifficulty=8626000000000000000000058750000000000000000000,
               terminalTotalDifficultyPassed=True, shanghaiTime=1690889660,
               cancunTime=1710181820, **BLOB_GNOSIS),
    burnt=['19040000'], engine='aura', noPrune=1)
NETWORKS['chiado'] = dict(
    chainName='chiado', chainId=10200, consensus='aura',
    forks=dict(upto('londonBlock', skip=('muirGlacierBlock',)),
               terminalTotalDifficulty=231707791542740786049188744689299064356246512,
               terminalTotalDifficultyPassed=True, shanghaiTime=1684934220,
               cancunTime=1706724940, **BLOB_GNOSIS),
    burnt=['0'], engine='aura', noPrune=1)

# The AuRa settings the chain configuration knows; other keys of a published file are dropped.
AURA_KEYS = [
    'stepDuration', 'validators', 'startStep', 'validateScoreTransition',
    'validateStepTransition', 'immediateTransitions', 'blockReward',
    'blockRewardContractTransition', 'blockRewardContractAddress',
    'blockRewardContractTransitions', 'maximumUncleCountTransition', 'maximumUncleCount',
    'strictEmptyStepsTransition', 'randomnessContractAddress',
    'blockGasLimitContractTransitions', 'posdaoTransition', 'registrar',
    'withdrawalContractAddress', 'rewriteBytecode',
]


def fail(net, msg):
    sys.exit(f'gen_chainspecs: {net}: {msg}')


def expect(net, what, want, got):
    if want != got:
        fail(net, f'{what}: the schedule says {want!r}, the public data {got!r}')


def ordered(d, keys):
    out = OrderedDict()
    for k in keys:
        if k in d:
            out[k] = d[k]
    return out


def build(net, spec, public):
    doc = OrderedDict()
    if spec['chainName'] is not None:
        doc['chainName'] = spec['chainName']
    doc['chainId'] = spec['chainId']
    if spec['consensus'] is not None:
        doc['consensus'] = spec['consensus']
    doc.update(spec['forks'])
    if public is not None:
        for key in ('chainName', 'chainId', 'consensus'):
            expect(net, key, doc.get(key), public.get(key))
        known = set(CONFIG_KEYS) - {'burntContract', 'ethash', 'clique', 'aura', 'bor',
                                    'noPruneContracts', 'chainName', 'chainId', 'consensus'}
        for key in known | set(spec['forks']):
            expect(net, key, spec['forks'].get(key), public.get(key))
        for key in EXTRA_KEYS.get(net, []):
            doc[key] = public[key]
        unknown = set(public) - set(CONFIG_KEYS) - set(EXTRA_KEYS.get(net, []))
        if unknown:
            fail(net, f'keys the configuration does not know: {sorted(unknown)}')

    if 'burnt' in spec:
        if public is not None:
            burnt = public['burntContract']
        else:  # bor-devnet: mumbai's contracts under the same block keys
            burnt = NETWORKS_PUBLIC['mumbai']['burntContract']
        expect(net, 'burntContract keys', spec['burnt'], list(burnt))
        doc['burntContract'] = OrderedDict(burnt)

    engine = spec.get('engine')
    if engine == 'ethash':
        expect(net, 'ethash', {}, public.get('ethash'))
        doc['ethash'] = OrderedDict()
    elif engine == 'clique':
        expect(net, 'clique', spec['clique'], public.get('clique'))
        doc['clique'] = OrderedDict(spec['clique'])
    elif engine == 'aura':
        aura = public['aura']
        for key in ('stepDuration', 'blockReward', 'maximumUncleCountTransition',
                    'maximumUncleCount'):
            expect(net, 'aura.' + key, {'stepDuration': 5}.get(key, 0), aura.get(key))
        doc['aura'] = ordered(aura, AURA_KEYS)

    if 'bor' in spec:
        want = spec['bor']
        if public is not None:
            bor = public['bor']
            for key in ('period', 'producerDelay', 'sprint', 'backupMultiplier',
                        'stateSyncConfirmationDelay', 'jaipurBlock', 'delhiBlock',
                        'indoreBlock', 'agraBlock', 'napoliBlock'):
                expect(net, 'bor.' + key, want[key], bor.get(key))
            expect(net, 'bor.blockAlloc keys', want['blockAlloc'],
                   list(bor.get('blockAlloc', {})))
            expect(net, 'bor.overrideStateSyncRecords count', want.get('overrides', 0),
                   len(bor.get('overrideStateSyncRecords', {})))
            expect(net, 'bor.validatorContract', SYSTEM_VALIDATOR, bor['validatorContract'])
            expect(net, 'bor.stateReceiverContract', SYSTEM_STATE_RECEIVER,
                   bor['stateReceiverContract'])
            doc['bor'] = ordered(bor, BOR_KEYS)
        else:
            bor = OrderedDict()
            for key in ('period', 'producerDelay', 'sprint', 'backupMultiplier'):
                bor[key] = want[key]
            bor['validatorContract'] = SYSTEM_VALIDATOR
            bor['stateReceiverContract'] = SYSTEM_STATE_RECEIVER
            # The allocation contents are not published: the blocks are kept, empty.
            bor['blockAlloc'] = OrderedDict((k, OrderedDict()) for k in want['blockAlloc'])
            for key in ('jaipurBlock', 'delhiBlock', 'indoreBlock', 'agraBlock', 'napoliBlock',
                        'stateSyncConfirmationDelay'):
                bor[key] = want[key]
            doc['bor'] = bor

    if spec.get('noPrune'):
        nop = public['noPruneContracts']
        expect(net, 'noPruneContracts count', spec['noPrune'], len(nop))
        doc['noPruneContracts'] = OrderedDict(nop)

    return ordered(doc, CONFIG_KEYS[:CONFIG_KEYS.index('bor')] + EXTRA_KEYS.get(net, [])
                   + CONFIG_KEYS[CONFIG_KEYS.index('bor'):])


NETWORKS_PUBLIC = {}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--data', default=os.path.join(os.path.dirname(REPO), 'shared', 'data'))
    args = ap.parse_args()
    for net in NETWORKS:
        path = os.path.join(args.data, 'chainspecs', net + '.json')
        if os.path.exists(path):
            with open(path) as f:
                NETWORKS_PUBLIC[net] = json.load(f, object_pairs_hook=OrderedDict)
    os.makedirs(OUT, exist_ok=True)
    for net, spec in NETWORKS.items():
        doc = build(net, spec, NETWORKS_PUBLIC.get(net))
        with open(os.path.join(OUT, net + '.json'), 'w') as f:
            json.dump(doc, f, indent=2)
            f.write('\n')
        print(f'wrote {net}.json')


if __name__ == '__main__':
    main()
