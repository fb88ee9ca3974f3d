// node-oracledb (thin mode) judges the test server: one table of cases per area.
'use strict';
const { spawn } = require('child_process');
const readline = require('readline');
const oracledb = require('oracledb');

const USERS = [['scott', 'tiger', '18453'], ['legacy', 'old-pw', '6949']];
let failures = 0;

function startServer(binary) {
  const args = ['--port', '0', '--service', 'FREEPDB1'];
  for (const [name, pw, kind] of USERS) args.push('--user', `${name}/${pw}/${kind}`);
  const proc = spawn(binary, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    readline.createInterface({ input: proc.stdout }).once('line', (line) => resolve([proc, Number(line)]));
    proc.once('error', reject);
  });
}

async function check(name, fn) {
  try {
    await fn();
    console.log(`PASS ${name}`);
  } catch (e) {
    failures++;
    console.log(`FAIL ${name}: ${e && e.stack ? e.stack : e}`);
  }
}

function expect(ok, what) { if (!ok) throw new Error(what); }
function same(a, b) { return JSON.stringify(a) === JSON.stringify(b); }

async function errorNum(fn) {
  try { await fn(); } catch (e) { return e.errorNum === undefined ? -1 : e.errorNum; }
  return 0;
}

async function main() {
  const [proc, port] = await startServer(process.argv[2]);
  const connectString = `127.0.0.1:${port}/FREEPDB1`;
  const connect = (user, password) => oracledb.getConnection({ user, password, connectString });
  try {
    // ---------------------------------------------------------- connect
    for (const [user, password] of USERS) {
      await check(`connect ${user}`, async () => {
        const c = await connect(user, password);
        try {
          expect(oracledb.thin, 'thin mode');
          expect(c.oracleServerVersionString.startsWith('19.'), c.oracleServerVersionString);
          const r = await c.execute('select user from dual');
          expect(same(r.rows, [[user.toUpperCase()]]), JSON.stringify(r.rows));
        } finally {
          await c.close();
        }
      });
    }
    for (const [user, password] of [['scott', 'wrong'], ['nobody', 'tiger']]) {
      await check(`refused ${user}`, async () => {
        const code = await errorNum(async () => (await connect(user, password)).close());
        expect(code === 1017, `code ${code}`);
      });
    }

    const c = await connect('scott', 'tiger');
    try {
      // ---------------------------------------------------------- scalar types
      // {column type, value, bind options, fetch as}: written, then read back
      const types = [
        ['varchar2(40)', 'hello, world'],
        ['nvarchar2(20)', 'grüße ☃', { type: oracledb.DB_TYPE_NVARCHAR }],
        ['number', 12345678901],
        ['number(10,2)', -1234.5],
        ['number', 0.000123],
        ['binary_double', 3.141592653589793, { type: oracledb.DB_TYPE_BINARY_DOUBLE }],
        ['raw(16)', Buffer.from([0, 1, 0xfe, 0xff])],
        ['varchar2(4000)', 'x'.repeat(4000)],
        ['date', new Date(2024, 1, 29, 13, 14, 15)],
        ['timestamp', new Date(1999, 11, 31, 23, 59, 59, 123), { type: oracledb.DB_TYPE_TIMESTAMP }],
      ];
      for (const [coltype, value, bind] of types) {
        await check(`scalar ${coltype}`, async () => {
          await c.execute(`create table n_scalar (v ${coltype})`);
          try {
            await c.execute('insert into n_scalar values (:v)', { v: { val: value, ...(bind || {}) } });
            const r = await c.execute('select v from n_scalar');
            const got = r.rows[0][0];
            const ok = Buffer.isBuffer(value) ? value.equals(got)
              : value instanceof Date ? got instanceof Date && got.getTime() === value.getTime()
              : got === value;
            expect(ok, `got ${got}`);
          } finally {
            await c.execute('drop table n_scalar');
          }
        });
      }

      // ---------------------------------------------------------- DML and executeMany
      await c.execute('create table n_emp (id number(6) primary key, name varchar2(20) not null, sal number(8,2))');
      try {
        await check('executeMany row counts', async () => {
          const rows = Array.from({ length: 500 }, (_, i) => [i, `n${i}`, i * 10]);
          const r = await c.executeMany('insert into n_emp values (:1, :2, :3)', rows);
          expect(r.rowsAffected === 500, `rowsAffected ${r.rowsAffected}`);
          const u = await c.executeMany('update n_emp set sal = sal + 1 where id < :1', [[10], [100]], { dmlRowCounts: true });
          expect(same(u.dmlRowCounts, [10, 100]), `dmlRowCounts ${u.dmlRowCounts}`);
          const s = await c.execute('select count(*), sum(sal) from n_emp');
          expect(same(s.rows, [[500, 1247610]]), JSON.stringify(s.rows));
        });
        await check('executeMany batch errors', async () => {
          const rows = [[1001, 'a', 1], [1002, 'b', 2], [1001, 'dup', 3], [1003, null, 4], [1004, 'x'.repeat(30), 5],
            [1005, 'f', 1234567.5], [1006, 'g', 7]];
          const r = await c.executeMany('insert into n_emp values (:1, :2, :3)', rows, { batchErrors: true, dmlRowCounts: true });
          // the thin driver leaves errorNum unset here: the code is read from the text
          const code = (e) => e.errorNum ?? Number((/^ORA-(\d{5})/.exec(e.message) || [])[1]);
          const errors = r.batchErrors.map((e) => [e.offset, code(e)]);
          // Oracle's order: a number too large for its column first, then by row
          expect(same(errors, [[5, 1438], [2, 1], [3, 1400], [4, 12899]]), JSON.stringify(errors));
          expect(r.batchErrors[3].message.startsWith(
            'ORA-12899: value too large for column "SCOTT"."N_EMP"."NAME" (actual: 30, maximum: 20)'), r.batchErrors[3].message);
          expect(same(r.dmlRowCounts, [1, 1, 0, 0, 0, 0, 1]), `dmlRowCounts ${r.dmlRowCounts}`);
          const s = await c.execute('select id from n_emp where id > 1000 order by id');
          expect(same(s.rows, [[1001], [1002], [1006]]), JSON.stringify(s.rows));
        });
        await check('executeMany stops at the failing row', async () => {
          const code = await errorNum(() => c.executeMany('insert into n_emp values (:1, :2, :3)',
            [[2001, 'a', 1], [2002, 'b', 1], [2001, 'c', 1], [2003, 'd', 1]]));
          expect(code === 1, `code ${code}`);
          const s = await c.execute('select id from n_emp where id > 2000 order by id');
          expect(same(s.rows, [[2001], [2002]]), JSON.stringify(s.rows));
        });
        await check('number rounded to the column scale', async () => {
          await c.execute('update n_emp set sal = :s where id = 1', { s: 10.005 });
          const s = await c.execute('select sal from n_emp where id = 1');
          expect(same(s.rows, [[10.01]]), JSON.stringify(s.rows));
        });

        // ---------------------------------------------------------- errors
        const errors = [
          ['select * from no_such_table', 942],
          ['select no_such_col from dual', 904],
          ["insert into n_emp values (1, 'dup', 1)", 1],
          ['insert into n_emp (id) values (5000)', 1400],
          ["insert into n_emp values (5001, 'a name that is far too long', 1)", 12899],
          ['insert into n_emp values (5002, \'a\', 1000000)', 1438],
          ['selec 1 from dual', 900],
          ["select to_number('abc') from dual", 1722],
        ];
        for (const [sql, want] of errors) {
          await check(`error ${want}`, async () => {
            const code = await errorNum(() => c.execute(sql));
            expect(code === want, `code ${code}`);
            const r = await c.execute('select 1 from dual');  // the session goes on
            expect(same(r.rows, [[1]]), 'usable');
          });
        }
      } finally {
        await c.execute('drop table n_emp');
      }

      // ---------------------------------------------------------- PL/SQL
      await check('PL/SQL out bind', async () => {
        const r = await c.execute('begin :o := :i * 2; end;',
          { o: { dir: oracledb.BIND_OUT, type: oracledb.NUMBER }, i: 21 });
        expect(r.outBinds.o === 42, `got ${r.outBinds.o}`);
      });
      await check('PL/SQL index-by table in and out', async () => {
        const r = await c.execute('begin :n := :a.count; :b := :a; end;', {
          n: { dir: oracledb.BIND_OUT, type: oracledb.NUMBER },
          a: { dir: oracledb.BIND_IN, type: oracledb.NUMBER, val: [10, 20, 30] },
          b: { dir: oracledb.BIND_OUT, type: oracledb.NUMBER, maxArraySize: 5 },
        });
        expect(r.outBinds.n === 3 && same(r.outBinds.b, [10, 20, 30]), JSON.stringify(r.outBinds));
      });
      // ---------------------------------------------------------- LOBs
      await c.execute('create table n_lob (id number, c clob, b blob, n nclob)');
      try {
        const big = 'grüße € '.repeat(100000);
        await check('CLOB bound as a string, read as a Lob and as a string', async () => {
          await c.execute('insert into n_lob (id, c) values (1, :c)', { c: { val: big, type: oracledb.CLOB } });
          const r = await c.execute('select c from n_lob where id = 1');
          const lob = r.rows[0][0];
          expect(lob instanceof oracledb.Lob, 'a Lob');
          const text = await lob.getData();
          expect(text === big, `length ${text.length}`);
          const s = await c.execute('select c from n_lob where id = 1', [], { fetchInfo: { C: { type: oracledb.STRING } } });
          expect(s.rows[0][0] === big, 'as a string');
        });
        await check('BLOB and NCLOB values', async () => {
          const bytes = Buffer.from(Array.from({ length: 70000 }, (_, i) => i % 256));
          await c.execute('insert into n_lob (id, b, n) values (2, :b, :n)',
            { b: { val: bytes, type: oracledb.BLOB }, n: { val: 'Grüße ☃', type: oracledb.NCLOB } });
          const r = await c.execute('select b, n from n_lob where id = 2', [],
            { fetchInfo: { B: { type: oracledb.BUFFER }, N: { type: oracledb.STRING } } });
          expect(bytes.equals(r.rows[0][0]) && r.rows[0][1] === 'Grüße ☃', JSON.stringify(r.rows[0][1]));
        });
        await check('temporary LOB written and bound', async () => {
          const lob = await c.createLob(oracledb.CLOB);
          await new Promise((resolve, reject) => {
            lob.on('finish', resolve);
            lob.on('error', reject);
            lob.write('first part, ');
            lob.end('second part');
          });
          await c.execute('insert into n_lob (id, c) values (3, :c)', { c: lob });
          await lob.close();
          const r = await c.execute('select dbms_lob.getlength(c), dbms_lob.substr(c, 5, 8) from n_lob where id = 3');
          expect(same(r.rows, [[23, 'art, ']]), JSON.stringify(r.rows));
        });
        await check('RETURNING a LOB into a bind, written through it', async () => {
          const r = await c.execute('insert into n_lob (id, c) values (4, empty_clob()) returning c into :lob',
            { lob: { type: oracledb.CLOB, dir: oracledb.BIND_OUT } });
          const lob = r.outBinds.lob[0];
          await lob.write('through the locator');
          await c.commit();
          const s = await c.execute('select c from n_lob where id = 4', [], { fetchInfo: { C: { type: oracledb.STRING } } });
          expect(s.rows[0][0] === 'through the locator', JSON.stringify(s.rows));
        });
        await check('PL/SQL CLOB out bind', async () => {
          const r = await c.execute("begin :o := to_clob('made ' || 'here'); end;",
            { o: { dir: oracledb.BIND_OUT, type: oracledb.STRING, maxSize: 100 } });
          expect(r.outBinds.o === 'made here', JSON.stringify(r.outBinds));
        });
      } finally {
        await c.execute('drop table n_lob');
      }

      await check('fetch 10000 rows', async () => {
        const r = await c.execute("select level, 'row ' || level from dual connect by level <= 10000", [],
          { fetchArraySize: 500 });
        expect(r.rows.length === 10000 && r.rows[9999][1] === 'row 10000', `rows ${r.rows.length}`);
      });
    } finally {
      await c.close();
    }
  } finally {
    proc.kill();
  }
  console.log(failures === 0 ? 'ALL PASSED' : `${failures} FAILED`);
  process.exitCode = failures === 0 ? 0 : 1;
}

main().catch((e) => { console.log(`FAIL ${e.stack || e}`); process.exitCode = 1; });
