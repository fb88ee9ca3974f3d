-- Advanced Queuing: queue tables, queues, subscribers and transformations
-- (DBMS_AQADM, DBMS_TRANSFORM), and the enqueue and dequeue the AQ calls of
-- the wire run (ora.aq_enqueue, ora.aq_dequeue).
--
-- A queue table is a table of its owner's schema ("<name>$aq"), one row a
-- message, with Oracle's columns (Q_NAME, MSGID, CORRID, PRIORITY, STATE,
-- DELAY, EXPIRATION, ENQ_TIME, ...) and USER_DATA of the payload type
-- (bytea for RAW, the object type's composite), behind a view of the queue
-- table's name that shows those. Columns named "ora$..." are the server's:
-- the delivery mode (1 persistent, 2 buffered), the delay asked (seconds),
-- the recipients of a message of a multi-consumer queue and the consumers
-- that have dequeued it.
SET search_path = ora, oracle, pg_catalog, public;

DO $d$ BEGIN CREATE DOMAIN ora.raw_16 AS bytea; EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $d$;
DO $d$ BEGIN CREATE DOMAIN ora.varchar2_30 AS pg_catalog.text; EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $d$;
DO $d$ BEGIN CREATE DOMAIN ora.varchar2_128 AS pg_catalog.text; EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $d$;

CREATE TABLE ora.aq_queue_tables (
    owner text NOT NULL,
    name text NOT NULL,
    payload_owner text,               -- NULL for RAW
    payload_name text NOT NULL,       -- 'RAW' or the object type's name
    pg_table text NOT NULL,           -- qualified, quoted
    multiple boolean NOT NULL DEFAULT false,
    by_priority boolean NOT NULL DEFAULT false,  -- sort list: PRIORITY first
    sharded boolean NOT NULL DEFAULT false,
    PRIMARY KEY (owner, name));
CREATE TABLE ora.aq_queues (
    owner text NOT NULL,
    name text NOT NULL,
    queue_table text NOT NULL,
    exception_queue boolean NOT NULL DEFAULT false,
    max_retries integer NOT NULL DEFAULT 5,
    enqueue_enabled boolean NOT NULL DEFAULT false,
    dequeue_enabled boolean NOT NULL DEFAULT false,
    PRIMARY KEY (owner, name),
    FOREIGN KEY (owner, queue_table) REFERENCES ora.aq_queue_tables ON DELETE CASCADE);
CREATE TABLE ora.aq_subscribers (
    owner text NOT NULL,
    queue text NOT NULL,
    consumer text NOT NULL,
    PRIMARY KEY (owner, queue, consumer),
    FOREIGN KEY (owner, queue) REFERENCES ora.aq_queues ON DELETE CASCADE);
CREATE TABLE ora.aq_transformations (
    owner text NOT NULL,
    name text NOT NULL,
    from_type text NOT NULL,
    to_type text NOT NULL,
    expression text,
    PRIMARY KEY (owner, name));
-- the order messages were enqueued in
CREATE SEQUENCE ora.aq_order;

-- The agent of a subscriber or recipient.
SELECT ora.create_object_type('SYS', 'AQ$_AGENT', 'sys."aq$_agent"', false, true, true, NULL, NULL,
    ARRAY[CAST(ROW('NAME', 'name', 'text', NULL, 'VARCHAR2', 30, NULL, NULL, 'B', 1) AS ora.type_part),
          CAST(ROW('ADDRESS', 'address', 'text', NULL, 'VARCHAR2', 1024, NULL, NULL, 'B', 1) AS ora.type_part),
          CAST(ROW('PROTOCOL', 'protocol', 'numeric', NULL, 'NUMBER', NULL, NULL, NULL, NULL, NULL) AS ora.type_part)]);

-- An Oracle name: "A"."B", A.B or B (the user's), as owner and name.
CREATE FUNCTION ora.aq_name(p_text text, p_user text, OUT owner text, OUT name text) LANGUAGE plpgsql STABLE AS $$
DECLARE
    parts text[];
    i integer;
BEGIN
    IF p_text IS NULL OR btrim(p_text) = '' THEN
        PERFORM ora.raise(24010, 'QUEUE  does not exist');
    END IF;
    BEGIN
        parts := CAST(parse_ident(btrim(p_text), false) AS text[]);
    EXCEPTION WHEN invalid_parameter_value THEN
        parts := NULL;
    END;
    IF parts IS NULL OR array_length(parts, 1) > 2 THEN
        PERFORM ora.raise(24010, 'QUEUE ' || p_text || ' does not exist');
    END IF;
    -- parse_ident lowers unquoted parts; Oracle raises them
    FOR i IN 1 .. array_length(parts, 1) LOOP
        IF position('"' IN split_part(btrim(p_text), '.', i)) = 0 THEN parts[i] := upper(parts[i]); END IF;
    END LOOP;
    IF array_length(parts, 1) = 2 THEN
        owner := parts[1]; name := parts[2];
    ELSE
        owner := upper(p_user); name := parts[1];
    END IF;
    IF length(name) > 128 OR length(owner) > 128 OR name = '' THEN
        PERFORM ora.raise(24010, 'QUEUE ' || p_text || ' does not exist');
    END IF;
END $$;

-- The exception queue a queue table comes with.
CREATE FUNCTION ora.aq_exception_queue(p_table text) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT 'AQ$_' || p_table || '_E' $$;

-- Where a message of a queue table goes when it expires or is retried too
-- often: the exception queue it names (one of the queue table's), else the
-- table's own.
CREATE FUNCTION ora.aq_exception_target(p_owner text, p_table text, p_named text) RETURNS text LANGUAGE sql STABLE AS $$
    SELECT coalesce((SELECT e.name FROM ora.aq_queues e
                     WHERE e.owner = p_owner AND e.queue_table = p_table AND e.exception_queue
                       AND e.owner || '.' || e.name = CASE WHEN position('.' IN upper(p_named)) > 0 THEN upper(p_named)
                                                           ELSE p_owner || '.' || upper(p_named) END),
                    ora.aq_exception_queue(p_table)) $$;

-- PostgreSQL's name of an Oracle name (upper case: lower case), quoted.
CREATE FUNCTION ora.aq_ident(p text) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT quote_ident(CASE WHEN p = upper(p) THEN lower(p) ELSE p END) $$;

-- A queue with its table: ORA-24010 when there is none.
CREATE FUNCTION ora.aq_find(p_queue text, p_user text, OUT q ora.aq_queues, OUT t ora.aq_queue_tables)
    LANGUAGE plpgsql STABLE AS $$
DECLARE
    n record;
BEGIN
    n := ora.aq_name(p_queue, p_user);
    SELECT * INTO q FROM ora.aq_queues WHERE owner = n.owner AND name = n.name;
    IF NOT FOUND THEN
        PERFORM ora.raise(24010, 'QUEUE ' || n.owner || '.' || n.name || ' does not exist');
    END IF;
    SELECT * INTO t FROM ora.aq_queue_tables WHERE owner = q.owner AND name = q.queue_table;
    IF to_regclass(t.pg_table) IS NULL THEN  -- gone with its user
        PERFORM ora.raise(24010, 'QUEUE ' || n.owner || '.' || n.name || ' does not exist');
    END IF;
END $$;

-- Forgets the queue tables whose tables went with their user (DROP USER
-- CASCADE), and their queues.
CREATE FUNCTION ora.aq_forget_dropped() RETURNS void LANGUAGE sql AS $$
    DELETE FROM ora.aq_queue_tables WHERE to_regclass(pg_table) IS NULL $$;

-- What a call needs to know of a queue before it reads the payload: its
-- payload type (owner NULL: RAW) and the type's OID, whether it has many
-- consumers.
CREATE FUNCTION ora.aq_describe(p_queue text, p_user text)
    RETURNS TABLE(owner text, name text, payload_owner text, payload_name text, type_oid bytea, multiple boolean)
    LANGUAGE sql STABLE AS $$
    SELECT (f.q).owner, (f.q).name, (f.t).payload_owner, (f.t).payload_name,
           (SELECT ot.type_oid FROM ora.object_types ot
            WHERE ot.owner = (f.t).payload_owner AND ot.type_name = (f.t).payload_name),
           (f.t).multiple
    FROM ora.aq_find(p_queue, p_user) f $$;

CREATE SCHEMA dbms_aqadm;
CREATE SCHEMA dbms_transform;

CREATE PROCEDURE dbms_aqadm.create_queue_table(queue_table text, queue_payload_type text, storage_clause text DEFAULT NULL,
        sort_list text DEFAULT NULL, multiple_consumers boolean DEFAULT false, message_grouping numeric DEFAULT 0,
        comment text DEFAULT NULL, auto_commit boolean DEFAULT true, primary_instance numeric DEFAULT 0,
        secondary_instance numeric DEFAULT 0, compatible text DEFAULT NULL, secure boolean DEFAULT false,
        replication_mode numeric DEFAULT 0)
    LANGUAGE plpgsql AS $$
BEGIN
    PERFORM ora.aq_create_queue_table(queue_table, queue_payload_type, sort_list, multiple_consumers, false);
COMMIT;
END $$;

CREATE FUNCTION ora.aq_create_queue_table(p_table text, p_payload text, p_sort text, p_multiple boolean, p_sharded boolean)
    RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    n record;
    p record;
    p_owner text;
    p_name text := 'RAW';
    pg_payload text;
    pg_table text;
    ty ora.object_types;
BEGIN
    PERFORM ora.aq_forget_dropped();
    n := ora.aq_name(p_table, ora.user());
    IF EXISTS (SELECT 1 FROM ora.aq_queue_tables WHERE owner = n.owner AND name = n.name) THEN
        PERFORM ora.raise(24001, 'cannot create QUEUE_TABLE, ' || n.owner || '.' || n.name || ' already exists');
    END IF;
    IF upper(btrim(coalesce(p_payload, ''))) = 'RAW' THEN
        pg_payload := 'bytea';
    ELSE
        IF upper(btrim(coalesce(p_payload, ''))) IN ('JSON', '') THEN
            PERFORM ora.raise(902, 'invalid datatype');
        END IF;
        p := ora.aq_name(p_payload, ora.user());
        SELECT * INTO ty FROM ora.object_types WHERE owner = p.owner AND type_name = p.name;
        IF NOT FOUND OR ty.typecode <> 'OBJECT' THEN
            PERFORM ora.raise(24007, 'invalid value ' || p_payload || ', QUEUE_PAYLOAD_TYPE should be RAW or an object type');
        END IF;
        pg_payload := ty.pg_type;
        p_owner := p.owner;
        p_name := p.name;
    END IF;
    pg_table := ora.aq_ident(n.owner) || '.' || quote_ident(lower(n.name) || '$aq');
    EXECUTE 'CREATE SCHEMA IF NOT EXISTS ' || ora.aq_ident(n.owner);
    EXECUTE 'CREATE TABLE ' || pg_table || ' (q_name ora.varchar2_128, msgid ora.raw_16 NOT NULL PRIMARY KEY, '
        'corrid ora.varchar2_128, priority numeric, state numeric, delay timestamp(6), expiration numeric, '
        'time_manager_info timestamp(6), local_order_no numeric, chain_no numeric, cscn numeric, dscn numeric, '
        'enq_time timestamp(6), enq_uid ora.varchar2_128, enq_tid ora.varchar2_30, deq_time timestamp(6), '
        'deq_uid ora.varchar2_128, deq_tid ora.varchar2_30, retry_count numeric, exception_qschema ora.varchar2_128, '
        'exception_queue ora.varchar2_128, step_no numeric, recipient_key numeric, dequeue_msgid ora.raw_16, '
        'sender_name ora.varchar2_128, sender_address ora.varchar2_128, sender_protocol numeric, '
        'user_data ' || pg_payload || ', "ora$delivery" integer NOT NULL DEFAULT 1, "ora$delay" integer NOT NULL DEFAULT 0, '
        '"ora$recipients" text[], "ora$done" text[] NOT NULL DEFAULT ''{}'')';
    -- what Oracle's queue table shows: the table without the server's columns
    EXECUTE 'CREATE VIEW ' || ora.aq_ident(n.owner) || '.' || ora.aq_ident(n.name) || ' AS SELECT q_name, msgid, corrid, '
        'priority, state, delay, expiration, time_manager_info, local_order_no, chain_no, cscn, dscn, enq_time, enq_uid, '
        'enq_tid, deq_time, deq_uid, deq_tid, retry_count, exception_qschema, exception_queue, step_no, recipient_key, '
        'dequeue_msgid, sender_name, sender_address, sender_protocol, user_data FROM ' || pg_table;
    INSERT INTO ora.aq_queue_tables (owner, name, payload_owner, payload_name, pg_table, multiple, by_priority, sharded)
        VALUES (n.owner, n.name, p_owner, p_name, pg_table, coalesce(p_multiple, false),
                upper(regexp_replace(coalesce(p_sort, ''), '\s', '', 'g')) LIKE 'PRIORITY%', p_sharded);
    -- its exception queue, where expired messages go (started for neither)
    INSERT INTO ora.aq_queues (owner, name, queue_table, exception_queue)
        VALUES (n.owner, ora.aq_exception_queue(n.name), n.name, true) ON CONFLICT DO NOTHING;
END $$;

CREATE PROCEDURE dbms_aqadm.create_queue(queue_name text, queue_table text, queue_type numeric DEFAULT 0,
        max_retries numeric DEFAULT NULL, retry_delay numeric DEFAULT 0, retention_time numeric DEFAULT 0,
        dependency_tracking boolean DEFAULT false, comment text DEFAULT NULL, auto_commit boolean DEFAULT true)
    LANGUAGE plpgsql AS $$
DECLARE
    n record;
    t record;
BEGIN
    PERFORM ora.aq_forget_dropped();
    n := ora.aq_name(queue_name, ora.user());
    t := ora.aq_name(queue_table, ora.user());
    IF t.owner <> n.owner OR NOT EXISTS (SELECT 1 FROM ora.aq_queue_tables qt WHERE qt.owner = t.owner AND qt.name = t.name) THEN
        PERFORM ora.raise(24002, 'QUEUE_TABLE ' || t.owner || '.' || t.name || ' does not exist');
    END IF;
    IF EXISTS (SELECT 1 FROM ora.aq_queues q WHERE q.owner = n.owner AND q.name = n.name) THEN
        PERFORM ora.raise(24006, 'cannot create QUEUE, ' || n.owner || '.' || n.name || ' already exists');
    END IF;
    INSERT INTO ora.aq_queues (owner, name, queue_table, exception_queue, max_retries)
        VALUES (n.owner, n.name, t.name, coalesce(queue_type, 0) = 1, coalesce(CAST(max_retries AS integer), 5));
COMMIT;
END $$;

CREATE PROCEDURE dbms_aqadm.create_sharded_queue(queue_name text, storage_clause text DEFAULT NULL,
        multiple_consumers boolean DEFAULT false, max_retries numeric DEFAULT NULL, comment text DEFAULT NULL,
        queue_payload_type text DEFAULT 'RAW', queue_properties text DEFAULT NULL, replication_mode numeric DEFAULT 0)
    LANGUAGE plpgsql AS $$
BEGIN
    PERFORM ora.aq_create_queue_table(queue_name, queue_payload_type, NULL, multiple_consumers, true);
    CALL dbms_aqadm.create_queue(queue_name, queue_name, 0, max_retries);
COMMIT;
END $$;

CREATE FUNCTION ora.aq_enable(p_queue text, p_enqueue boolean, p_dequeue boolean, p_on boolean) RETURNS void
    LANGUAGE plpgsql AS $$
DECLARE
    n record;
BEGIN
    n := ora.aq_name(p_queue, ora.user());
    UPDATE ora.aq_queues q
        SET enqueue_enabled = CASE WHEN coalesce(p_enqueue, true) THEN p_on AND NOT q.exception_queue ELSE q.enqueue_enabled END,
            dequeue_enabled = CASE WHEN coalesce(p_dequeue, true) THEN p_on ELSE q.dequeue_enabled END
        WHERE q.owner = n.owner AND q.name = n.name;
    IF NOT FOUND THEN
        PERFORM ora.raise(24010, 'QUEUE ' || n.owner || '.' || n.name || ' does not exist');
    END IF;
END $$;
CREATE PROCEDURE dbms_aqadm.start_queue(queue_name text, enqueue boolean DEFAULT true, dequeue boolean DEFAULT true)
    LANGUAGE plpgsql AS $$
BEGIN
    PERFORM ora.aq_enable(queue_name, enqueue, dequeue, true);
COMMIT;
END $$;
CREATE PROCEDURE dbms_aqadm.stop_queue(queue_name text, enqueue boolean DEFAULT true, dequeue boolean DEFAULT true,
        wait boolean DEFAULT true)
    LANGUAGE plpgsql AS $$
BEGIN
    PERFORM ora.aq_enable(queue_name, enqueue, dequeue, false);
COMMIT;
END $$;

CREATE PROCEDURE dbms_aqadm.drop_queue(queue_name text, auto_commit boolean DEFAULT true) LANGUAGE plpgsql AS $$
DECLARE
    n record;
    q ora.aq_queues;
BEGIN
    n := ora.aq_name(queue_name, ora.user());
    SELECT * INTO q FROM ora.aq_queues WHERE owner = n.owner AND name = n.name;
    IF NOT FOUND THEN
        PERFORM ora.raise(24010, 'QUEUE ' || n.owner || '.' || n.name || ' does not exist');
    END IF;
    IF q.enqueue_enabled OR q.dequeue_enabled THEN
        PERFORM ora.raise(24011, 'cannot drop QUEUE, ' || n.owner || '.' || n.name || ' should be stopped first');
    END IF;
    EXECUTE 'DELETE FROM ' || (SELECT pg_table FROM ora.aq_queue_tables t WHERE t.owner = q.owner AND t.name = q.queue_table)
        || ' WHERE q_name = $1' USING q.name;
    DELETE FROM ora.aq_queues WHERE owner = n.owner AND name = n.name;
COMMIT;
END $$;

CREATE PROCEDURE dbms_aqadm.drop_queue_table(queue_table text, force boolean DEFAULT false, auto_commit boolean DEFAULT true)
    LANGUAGE plpgsql AS $$
DECLARE
    n record;
    t ora.aq_queue_tables;
BEGIN
    n := ora.aq_name(queue_table, ora.user());
    SELECT * INTO t FROM ora.aq_queue_tables WHERE owner = n.owner AND name = n.name;
    IF NOT FOUND THEN
        PERFORM ora.raise(24002, 'QUEUE_TABLE ' || n.owner || '.' || n.name || ' does not exist');
    END IF;
    IF NOT coalesce(force, false) AND EXISTS (SELECT 1 FROM ora.aq_queues q WHERE q.owner = t.owner AND q.queue_table = t.name
                                                 AND q.name <> ora.aq_exception_queue(t.name)) THEN
        PERFORM ora.raise(24005, 'Inappropriate utilities used to perform DDL on AQ table ' || n.owner || '.' || n.name);
    END IF;
    DELETE FROM ora.aq_queue_tables WHERE owner = t.owner AND name = t.name;
    EXECUTE 'DROP TABLE IF EXISTS ' || t.pg_table || ' CASCADE';  -- with its view
COMMIT;
END $$;

CREATE PROCEDURE dbms_aqadm.drop_sharded_queue(queue_name text, force boolean DEFAULT false) LANGUAGE plpgsql AS $$
BEGIN
    PERFORM ora.aq_enable(queue_name, true, true, false);
    CALL dbms_aqadm.drop_queue_table(queue_name, true);
COMMIT;
END $$;

CREATE PROCEDURE dbms_aqadm.add_subscriber(queue_name text, subscriber sys."aq$_agent", rule text DEFAULT NULL,
        transformation text DEFAULT NULL, queue_to_queue boolean DEFAULT false, delivery_mode numeric DEFAULT 1)
    LANGUAGE plpgsql AS $$
DECLARE
    f record;
    c text := upper(btrim(coalesce(subscriber.name, '')));
BEGIN
    f := ora.aq_find(queue_name, ora.user());
    IF NOT (f.t).multiple THEN
        PERFORM ora.raise(24039, 'Queue ' || (f.q).name || ' not created for multiple consumers');
    END IF;
    IF c = '' THEN PERFORM ora.raise(24019, 'identifier for QUEUE_NAME too long, should not be greater than 128 characters'); END IF;
    INSERT INTO ora.aq_subscribers VALUES ((f.q).owner, (f.q).name, c) ON CONFLICT DO NOTHING;
    IF NOT FOUND THEN
        PERFORM ora.raise(24034, 'application ' || c || ' is already a subscriber for queue ' || (f.q).owner || '.' || (f.q).name);
    END IF;
COMMIT;
END $$;

CREATE PROCEDURE dbms_aqadm.remove_subscriber(queue_name text, subscriber sys."aq$_agent") LANGUAGE plpgsql AS $$
DECLARE
    f record;
BEGIN
    f := ora.aq_find(queue_name, ora.user());
    DELETE FROM ora.aq_subscribers s
        WHERE s.owner = (f.q).owner AND s.queue = (f.q).name AND s.consumer = upper(btrim(coalesce(subscriber.name, '')));
    IF NOT FOUND THEN
        PERFORM ora.raise(24035, 'AQ agent ' || coalesce(subscriber.name, '') || ' is not a subscriber for queue '
                                 || (f.q).owner || '.' || (f.q).name);
    END IF;
COMMIT;
END $$;

-- Kept for the catalogue only: no payload is transformed.
CREATE PROCEDURE dbms_transform.create_transformation(schema text, name text, from_schema text, from_type text,
        to_schema text, to_type text, transformation text DEFAULT NULL) LANGUAGE plpgsql AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM ora.aq_transformations t WHERE t.owner = upper(schema) AND t.name = upper(create_transformation.name)) THEN
        PERFORM ora.raise(24184, 'transformation ' || upper(schema) || '.' || upper(name) || ' already exists');
    END IF;
    INSERT INTO ora.aq_transformations VALUES (upper(schema), upper(name), upper(from_schema) || '.' || upper(from_type),
                                               upper(to_schema) || '.' || upper(to_type), transformation);
COMMIT;
END $$;
CREATE PROCEDURE dbms_transform.drop_transformation(schema text, name text) LANGUAGE plpgsql AS $$
BEGIN
    DELETE FROM ora.aq_transformations t WHERE t.owner = upper(schema) AND t.name = upper(drop_transformation.name);
    IF NOT FOUND THEN
        PERFORM ora.raise(24185, 'transformation ' || upper(schema) || '.' || upper(name) || ' not found');
    END IF;
COMMIT;
END $$;
INSERT INTO ora.packages (name) VALUES ('DBMS_AQADM'), ('DBMS_TRANSFORM');
-- DBMS_AQADM's constants
INSERT INTO ora.package_vars VALUES ('DBMS_AQADM', 'NORMAL_QUEUE', 'numeric', '0'),
                                    ('DBMS_AQADM', 'EXCEPTION_QUEUE', 'numeric', '1'),
                                    ('DBMS_AQADM', 'NON_PERSISTENT_QUEUE', 'numeric', '2'),
                                    ('DBMS_AQADM', 'NONE', 'numeric', '0'),
                                    ('DBMS_AQADM', 'TRANSACTIONAL', 'numeric', '1'),
                                    ('DBMS_AQADM', 'INFINITE', 'numeric', '-1');

-- Queue privileges are not kept: any user reaches any queue here.
CREATE PROCEDURE dbms_aqadm.grant_queue_privilege(privilege text, queue_name text, grantee text,
        grant_option boolean DEFAULT false) LANGUAGE plpgsql AS $$
BEGIN
    PERFORM ora.aq_find(queue_name, ora.user());
END $$;
CREATE PROCEDURE dbms_aqadm.revoke_queue_privilege(privilege text, queue_name text, grantee text) LANGUAGE plpgsql AS $$
BEGIN
    PERFORM ora.aq_find(queue_name, ora.user());
END $$;
CREATE PROCEDURE dbms_aqadm.grant_system_privilege(privilege text, grantee text, admin_option boolean DEFAULT false)
    LANGUAGE sql AS $$ SELECT $$;
CREATE PROCEDURE dbms_aqadm.revoke_system_privilege(privilege text, grantee text) LANGUAGE sql AS $$ SELECT $$;

-- ALTER_QUEUE: the retries kept (and not used: no message is retried).
CREATE PROCEDURE dbms_aqadm.alter_queue(queue_name text, max_retries numeric DEFAULT NULL, retry_delay numeric DEFAULT NULL,
        retention_time numeric DEFAULT NULL, auto_commit boolean DEFAULT true, comment text DEFAULT NULL)
    LANGUAGE plpgsql AS $$
DECLARE
    f record;
BEGIN
    f := ora.aq_find(queue_name, ora.user());
    UPDATE ora.aq_queues q SET max_retries = coalesce(CAST(alter_queue.max_retries AS integer), q.max_retries)
        WHERE q.owner = (f.q).owner AND q.name = (f.q).name;
COMMIT;
END $$;

-- The dictionary's views of queues, queue tables and subscribers.
CREATE VIEW sys.all_queue_tables AS
    SELECT CAST(t.owner AS varchar(128)) AS owner, CAST(t.name AS varchar(128)) AS queue_table,
           CAST(CASE WHEN t.payload_owner IS NULL THEN 'RAW' ELSE 'OBJECT' END AS varchar(7)) AS type,
           CAST(CASE WHEN t.payload_owner IS NOT NULL THEN t.payload_owner || '.' || t.payload_name END AS varchar(261))
               AS object_type,
           CAST(CASE WHEN t.by_priority THEN 'PRIORITY, ENQUEUE_TIME' ELSE 'ENQUEUE_TIME' END AS varchar(22)) AS sort_order,
           CAST(CASE WHEN t.multiple THEN 'MULTIPLE' ELSE 'SINGLE' END AS varchar(8)) AS recipients,
           CAST('NONE' AS varchar(13)) AS message_grouping, CAST('10.0.0' AS varchar(6)) AS compatible,
           CAST(0 AS numeric) AS primary_instance, CAST(0 AS numeric) AS secondary_instance,
           CAST(1 AS numeric) AS owner_instance, CAST(NULL AS varchar(50)) AS user_comment,
           CAST('NO' AS varchar(3)) AS secure, CAST(CASE WHEN t.sharded THEN 'TRUE' ELSE 'FALSE' END AS varchar(5)) AS sharded
    FROM ora.aq_queue_tables t;
CREATE VIEW sys.user_queue_tables AS
    SELECT queue_table, type, object_type, sort_order, recipients, message_grouping, compatible, primary_instance,
           secondary_instance, owner_instance, user_comment, secure, sharded
    FROM sys.all_queue_tables WHERE owner = ora.user();
CREATE VIEW sys.dba_queue_tables AS SELECT * FROM sys.all_queue_tables;
CREATE VIEW sys.all_queues AS
    SELECT CAST(q.owner AS varchar(128)) AS owner, CAST(q.name AS varchar(128)) AS name,
           CAST(q.queue_table AS varchar(128)) AS queue_table,
           CAST(row_number() OVER (ORDER BY q.owner, q.name) AS numeric) AS qid,
           CAST(CASE WHEN q.exception_queue THEN 'EXCEPTION_QUEUE' ELSE 'NORMAL_QUEUE' END AS varchar(20)) AS queue_type,
           CAST(q.max_retries AS numeric) AS max_retries, CAST(0 AS numeric) AS retry_delay,
           CAST(CASE WHEN q.enqueue_enabled THEN '  YES  ' ELSE '  NO   ' END AS varchar(7)) AS enqueue_enabled,
           CAST(CASE WHEN q.dequeue_enabled THEN '  YES  ' ELSE '  NO   ' END AS varchar(7)) AS dequeue_enabled,
           CAST('0' AS varchar(40)) AS retention, CAST(NULL AS varchar(50)) AS user_comment,
           CAST('NO' AS varchar(3)) AS network_name, CAST(CASE WHEN t.sharded THEN 'TRUE' ELSE 'FALSE' END AS varchar(5)) AS sharded,
           CAST('PERSISTENT' AS varchar(15)) AS queue_category, CAST('NO' AS varchar(3)) AS recipients
    FROM ora.aq_queues q JOIN ora.aq_queue_tables t ON t.owner = q.owner AND t.name = q.queue_table;
CREATE VIEW sys.user_queues AS
    SELECT name, queue_table, qid, queue_type, max_retries, retry_delay, enqueue_enabled, dequeue_enabled, retention,
           user_comment, network_name, sharded, queue_category, recipients
    FROM sys.all_queues WHERE owner = ora.user();
CREATE VIEW sys.dba_queues AS SELECT * FROM sys.all_queues;
CREATE VIEW sys.all_queue_subscribers AS
    SELECT CAST(s.owner AS varchar(128)) AS owner, CAST(s.queue AS varchar(128)) AS queue_name,
           CAST(q.queue_table AS varchar(128)) AS queue_table, CAST(s.consumer AS varchar(512)) AS consumer_name,
           CAST(NULL AS varchar(1024)) AS address, CAST(0 AS numeric) AS protocol,
           CAST(NULL AS varchar(261)) AS transformation, CAST('PERSISTENT' AS varchar(22)) AS delivery_mode,
           CAST('FALSE' AS varchar(5)) AS queue_to_queue
    FROM ora.aq_subscribers s JOIN ora.aq_queues q ON q.owner = s.owner AND q.name = s.queue;
CREATE VIEW sys.user_queue_subscribers AS
    SELECT queue_name, queue_table, consumer_name, address, protocol, transformation, delivery_mode, queue_to_queue
    FROM sys.all_queue_subscribers WHERE owner = ora.user();
CREATE VIEW sys.dba_queue_subscribers AS SELECT * FROM sys.all_queue_subscribers;

-- Enqueues a message (RAW payload in p_raw, an object's PostgreSQL text in
-- p_obj) and gives its id.
CREATE FUNCTION ora.aq_enqueue(p_queue text, p_user text, p_raw bytea, p_obj text, p_priority integer, p_delay integer,
                               p_expiration integer, p_corrid text, p_exceptionq text, p_recipients text[],
                               p_delivery integer) RETURNS bytea LANGUAGE plpgsql AS $$
DECLARE
    f record;
    id bytea := uuid_send(gen_random_uuid());
    recipients text[];
    now_ts timestamp := date_trunc('second', localtimestamp);
BEGIN
    f := ora.aq_find(p_queue, p_user);
    IF NOT (f.q).enqueue_enabled THEN
        PERFORM ora.raise(25207, 'enqueue failed, queue ' || (f.q).owner || '.' || (f.q).name || ' is disabled from enqueueing');
    END IF;
    IF (f.t).multiple THEN
        recipients := coalesce(p_recipients, (SELECT array_agg(s.consumer ORDER BY s.consumer) FROM ora.aq_subscribers s
                                               WHERE s.owner = (f.q).owner AND s.queue = (f.q).name));
        IF coalesce(cardinality(recipients), 0) = 0 THEN
            PERFORM ora.raise(24033, 'no recipients for message');
        END IF;
    ELSIF p_recipients IS NOT NULL THEN
        PERFORM ora.raise(24039, 'Queue ' || (f.q).name || ' not created for multiple consumers');
    END IF;
    IF p_delay < 0 THEN PERFORM ora.raise(25200, 'invalid value ' || p_delay || ', DELAY should be non-negative'); END IF;
    IF p_expiration < -1 THEN
        PERFORM ora.raise(25201, 'invalid value ' || p_expiration || ', EXPIRATION should be non-negative or NEVER');
    END IF;
    EXECUTE 'INSERT INTO ' || (f.t).pg_table || ' (q_name, msgid, corrid, priority, state, delay, expiration, enq_time, '
        'enq_uid, local_order_no, chain_no, retry_count, exception_queue, user_data, "ora$delivery", "ora$delay", "ora$recipients") '
        'VALUES ($1, $2, $3, $4, CASE WHEN $5 > 0 THEN 1 ELSE 0 END, CASE WHEN $5 > 0 THEN $6 + make_interval(secs => $5) END, '
        '$7, $6, $8, nextval(''ora.aq_order''), 0, 0, $9, '
        || CASE WHEN (f.t).payload_owner IS NULL THEN '$10' ELSE 'CAST($11 AS ' || (SELECT ot.pg_type FROM ora.object_types ot
              WHERE ot.owner = (f.t).payload_owner AND ot.type_name = (f.t).payload_name) || ')' END
        || ', $12, $5, $13)'
        USING (f.q).name, id, p_corrid, p_priority, p_delay, now_ts, p_expiration, p_user, p_exceptionq, p_raw, p_obj,
              p_delivery, recipients;
    RETURN id;
END $$;

-- Dequeues (or browses, or locks) at most p_count messages in the queue's
-- order: those ready, of the delivery modes p_delivery names (1 persistent,
-- 2 buffered, 3 either), the message id, correlation (LIKE) and condition
-- given, for the consumer given (a multi-consumer queue), after the
-- position p_after (browsing). p_mode: 1 browse, 2 locked, 3 remove,
-- 4 remove without the payload. The condition is a boolean expression over
-- the queue table's columns (tab.column).
CREATE FUNCTION ora.aq_dequeue(p_queue text, p_user text, p_consumer text, p_mode integer, p_msgid bytea, p_corrid text,
                               p_condition text, p_delivery integer, p_after numeric, p_count integer)
    RETURNS TABLE(msgid bytea, priority integer, delay integer, expiration integer, corrid text, attempts integer,
                  exceptionq text, state integer, enq_time text, delivery integer, place numeric, raw bytea, obj text)
    LANGUAGE plpgsql AS $$
DECLARE
    f record;
    consumer text := upper(btrim(p_consumer));
    sel text;
    ids bytea[];
BEGIN
    f := ora.aq_find(p_queue, p_user);
    IF NOT (f.q).dequeue_enabled THEN
        PERFORM ora.raise(25226, 'dequeue failed, queue ' || (f.q).owner || '.' || (f.q).name || ' is not enabled for dequeue');
    END IF;
    IF (f.t).multiple AND coalesce(consumer, '') = '' THEN
        PERFORM ora.raise(25231, 'cannot dequeue because CONSUMER_NAME not specified');
    END IF;
    IF NOT (f.t).multiple THEN consumer := NULL; END IF;
    -- messages past their expiration go to their exception queue (one of
    -- the queue table's, else its own), expired
    EXECUTE 'UPDATE ' || (f.t).pg_table || ' m SET state = 3, q_name = ora.aq_exception_target($2, $3, m.exception_queue) '
        'WHERE m.msgid IN (SELECT x.msgid FROM ' || (f.t).pg_table || ' x WHERE x.q_name = $1 AND x.state <> 3 '
        'AND x.expiration >= 0 AND x.enq_time + make_interval(secs => x."ora$delay" + x.expiration) <= localtimestamp '
        'FOR UPDATE SKIP LOCKED)'
        USING (f.q).name, (f.q).owner, (f.q).queue_table;
    sel := 'SELECT tab.msgid, ' || CASE WHEN (f.t).by_priority THEN 'tab.priority' ELSE '0' END
        || ', tab.local_order_no FROM ' || (f.t).pg_table || ' tab WHERE tab.q_name = $1 '
        'AND (tab.delay IS NULL OR tab.delay <= localtimestamp) '
        'AND (tab.state = 3 OR tab.expiration < 0 '
        'OR tab.enq_time + make_interval(secs => tab."ora$delay" + tab.expiration) > localtimestamp) '
        'AND ($2 = 3 OR tab."ora$delivery" = $2) AND ($3 IS NULL OR tab.msgid = $3) '
        'AND ($4 IS NULL OR tab.corrid LIKE $4) '
        'AND ($5 IS NULL OR ($5 = ANY (tab."ora$recipients") AND NOT $5 = ANY (tab."ora$done"))) '
        'AND ($6 IS NULL OR tab.local_order_no > $6) '
        || CASE WHEN p_condition IS NULL THEN '' ELSE 'AND (' || p_condition || ') ' END
        || 'ORDER BY ' || CASE WHEN (f.t).by_priority THEN 'tab.priority, ' ELSE '' END || 'tab.local_order_no LIMIT $7'
        || CASE WHEN p_mode = 1 THEN '' ELSE ' FOR UPDATE SKIP LOCKED' END;
    EXECUTE 'SELECT array_agg(m ORDER BY p, o) FROM (' || sel || ') s(m, p, o)' INTO ids
        USING (f.q).name, p_delivery, p_msgid, p_corrid, consumer, p_after, p_count;
    IF ids IS NULL THEN RETURN; END IF;
    RETURN QUERY EXECUTE 'SELECT t.msgid::bytea, CAST(t.priority AS integer), t."ora$delay", CAST(t.expiration AS integer), '
        't.corrid::text, CAST(t.retry_count AS integer), t.exception_queue::text, CASE WHEN t.state = 3 THEN 3 ELSE 0 END, '
        'to_char(t.enq_time, ''YYYY-MM-DD HH24:MI:SS''), t."ora$delivery", t.local_order_no, '
        || CASE WHEN p_mode = 4 THEN 'NULL::bytea, NULL::text' WHEN (f.t).payload_owner IS NULL THEN 't.user_data, NULL::text'
                ELSE 'NULL::bytea, CAST(t.user_data AS text)' END
        || ' FROM ' || (f.t).pg_table || ' t JOIN unnest($1) WITH ORDINALITY u(id, n) ON t.msgid = u.id ORDER BY u.n'
        USING ids;
    IF p_mode IN (3, 4) THEN
        IF consumer IS NULL THEN
            EXECUTE 'DELETE FROM ' || (f.t).pg_table || ' WHERE msgid = ANY ($1)' USING ids;
        ELSE
            EXECUTE 'UPDATE ' || (f.t).pg_table || ' SET "ora$done" = "ora$done" || $2 WHERE msgid = ANY ($1)' USING ids, consumer;
            EXECUTE 'DELETE FROM ' || (f.t).pg_table || ' WHERE msgid = ANY ($1) AND "ora$recipients" <@ "ora$done"' USING ids;
        END IF;
    END IF;
END $$;

-- The messages a rolled-back transaction had dequeued: each has one more
-- attempt; one tried more often than its queue allows goes to its exception
-- queue, expired.
CREATE FUNCTION ora.aq_retry(p_queue text, p_user text, p_ids bytea[]) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    f record;
BEGIN
    f := ora.aq_find(p_queue, p_user);
    EXECUTE 'UPDATE ' || (f.t).pg_table || ' m SET retry_count = m.retry_count + 1, '
        'state = CASE WHEN m.retry_count + 1 > $2 THEN 3 ELSE m.state END, '
        'q_name = CASE WHEN m.retry_count + 1 > $2 THEN ora.aq_exception_target($3, $4, m.exception_queue) ELSE m.q_name END '
        'WHERE m.msgid = ANY ($1) AND m.q_name = $5'
        USING p_ids, (f.q).max_retries, (f.q).owner, (f.q).queue_table, (f.q).name;
END $$;
