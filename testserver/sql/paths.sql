-- The server's functions read PostgreSQL's built-ins first, whatever the
-- session's search path; the ones a row costs stay plain SQL (inlined).
DO $$
DECLARE
    f record;
BEGIN
    FOR f IN SELECT p.oid::regprocedure AS sig FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
             WHERE n.nspname = 'ora' AND p.prolang <> (SELECT oid FROM pg_language WHERE lanname = 'internal')
               AND p.proname NOT IN ('str', 'cat', 'date_plus', 'plus_date', 'date_minus', 'date_diff', 'ts_plus',
                                     'ts_minus', 'int_div', 'num', 'sysdate', 'systimestamp', 'current_date', 'user',
                                     'uid', 'setting', 'date_of', 'date_tstz', 'date_pgdate', 'last_level',
                                     'rownum_limit', 'to_char', 'rowid', 'rowid_tid', 'rowid_rel', 'b64', 'b64_value', 'b64d', 'rowid_of',
                                     'locked_here', 'fits', 'octets', 'nls_parameters', 'dbtimezone',
                                     'offset_text')
               AND p.proname NOT LIKE 'tn\_%' AND p.proname NOT LIKE 'nt\_%'
    LOOP
        EXECUTE format('ALTER ROUTINE %s SET search_path = pg_catalog, ora, oracle', f.sig);
    END LOOP;
END $$;
-- A nested cursor's query runs, and names its values' types, on the
-- session's own path.
ALTER FUNCTION ora.nested_cursor(text) RESET search_path;
ALTER FUNCTION ora.lit(anyelement) RESET search_path;
